// SPDX-License-Identifier: MIT
// Folders kept in memory behind the interface the disk's stand behind, for
// the tests of the logic above it: folders and files by the exact bytes of
// their names, and any call made to answer once as a disk or a share
// sometimes does.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "folders.h"

class MemoryFolders : public platform::Folders {
  public:
    // The calls an answer can be given to, each by the path it is about:
    // the folder's for open, list, may_remove and sync, the name's inside
    // it for the others (for a move, the name moved).
    enum class Call {
        open,
        list,
        probe,
        look_up,
        remove,
        may_remove,
        make,
        move,
        remove_folder,
        sync
    };

    // What a call answers once, instead of what the folders hold.
    struct Answer {
        enum class Kind { failure, failure_after_doing_it, not_there };
        Kind kind;
        platform::SystemError error;

        // Fails with `error`, having changed nothing.
        static Answer failure(platform::SystemError error) { return {Kind::failure, error}; }
        // Fails with `error`, though it did what it was asked: a rename a
        // share reported failed that happened.
        static Answer failure_after_doing_it(platform::SystemError error) {
            return {Kind::failure_after_doing_it, error};
        }
        // Answers that nothing has the name, whatever is there.
        static Answer not_there() { return {Kind::not_there, {}}; }
    };

    // Paths are names joined by '/', from the folder the run is in: "pic",
    // "pic/.qxtidy-removed/tidy". Folders on the way are made as needed.
    void add_folder(const std::string& path);
    void add_file(const std::string& path);
    bool has_file(const std::string& path) const;
    bool has_folder(const std::string& path) const;
    // The names inside `folder`, sorted; none for no folder.
    std::vector<std::string> names_in(const std::string& folder) const;

    // The next `call` about `path` gives `answer`; answers given to one
    // call and path are given in order.
    void answer_next(Call call, const std::string& path, Answer answer);
    // Every listing of `folder` fails with `error` after `names` names.
    void fail_listing_after(const std::string& folder, std::size_t names,
                            platform::SystemError error);

    platform::Result<platform::Directory> open_directory(const char* name) override;
    platform::Result<platform::Directory> open_directory_in(const platform::Directory& parent,
                                                            const std::string& name) override;
    platform::Status list_names(
        const platform::Directory& directory,
        const std::function<void(std::string_view name, platform::NameKind kind)>& each) override;
    std::string file_system_type(const platform::Directory& directory) override;
    platform::Result<platform::Looked> probe_file(const platform::Directory& directory,
                                                  const std::string& reading) override;
    platform::Result<platform::Looked> look_up_path(const platform::Directory& directory,
                                                    const std::string& path) override;
    platform::Result<platform::Removal> remove_file_in(const platform::Directory& directory,
                                                       const std::string& reading) override;
    platform::Status may_remove_in(const platform::Directory& directory) override;
    bool file_exists_in(const platform::Directory& directory, const std::string& reading) override;
    platform::Result<platform::Made> make_directory_in(const platform::Directory& parent,
                                                       const std::string& name,
                                                       bool hidden) override;
    platform::Result<platform::Moved> move_file(const platform::Directory& from,
                                                const std::string& name,
                                                const platform::Directory& to,
                                                const std::string& new_name,
                                                bool listed_as_file) override;
    platform::Status remove_directory_in(const platform::Directory& parent,
                                         const std::string& name) override;
    platform::Status sync_directory(const platform::Directory& directory) override;

  private:
    enum class Kind { file, folder };

    // Runs `call` about `path` under the lock, as an answer given to it
    // says: `real` does what the folders hold, `not_there` is what the
    // call says of a name nothing has.
    template <typename T, typename Real>
    platform::Result<T> answer(Call call, const std::string& path, platform::Result<T> not_there,
                               Real real);
    std::optional<Kind> kind_of(const std::string& path) const;
    void add(const std::string& path, Kind kind);
    platform::Result<platform::Looked> looked_at(const std::string& path) const;

    mutable std::mutex mutex_;
    std::map<std::string, Kind> entries_;
    std::map<std::pair<Call, std::string>, std::vector<Answer>> answers_;
    std::map<std::string, std::pair<std::size_t, platform::SystemError>> failing_listings_;
};
