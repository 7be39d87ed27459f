// SPDX-License-Identifier: MIT
// Files and folders kept in memory behind the interface the disk's stand
// behind, for the tests of the logic above it: folders and files by the
// exact bytes of their names, files with their bytes, identities and hard
// links, every change it was asked for in order, and any call made to
// answer once as a disk or a share sometimes does.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_system.h"

// The call of the interface's method `name`, for MemoryFileSystem::answer_next;
// a name that is none of its methods does not compile.
#define SEAM_CALL(name)                    \
    MemoryFileSystem::Call {               \
        &platform::FileSystem::name, #name \
    }

class MemoryFileSystem : public platform::FileSystem {
  public:
    // A call an answer can be given to: a method of the interface, by its
    // name, as SEAM_CALL gives it. Each is about a path: the folder's for
    // opening, listing, may_remove_in and syncing a folder, the name's
    // inside it for the others (for a move, the name moved); for the files'
    // calls the file's name (for replace_file and link_file, the name given
    // to it; for a call on an open file, the name it was opened by).
    struct Call {
        template <typename Method>
        constexpr Call(Method, std::string_view name) : method(name) {}
        std::string_view method;
    };

    // What a call answers once, instead of what the folders hold.
    struct Answer {
        enum class Kind {
            failure,
            failure_after_doing_it,
            not_there,
            first_step_only,
            not_durable
        };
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
        // To a link: the file system has no hard links (FAT, many shares).
        static Answer no_hard_links() { return not_there(); }
        // A replace made in two steps, as smbnetfs makes it, that stops
        // with `error` between them: the old file's name is gone, the new
        // one still has its own.
        static Answer first_step_only(platform::SystemError error) {
            return {Kind::first_step_only, error};
        }
        // A replace that is made, but whose folder's sync after it fails
        // with `error`: a power cut could yet undo it.
        static Answer not_durable(platform::SystemError error) {
            return {Kind::not_durable, error};
        }
    };

    // Paths are names joined by '/', from the folder the run is in: "pic",
    // "pic/.qxtidy-removed/tidy". Folders on the way are made as needed.
    void add_folder(const std::string& path);
    void add_file(const std::string& path, const std::string& bytes = {});
    bool has_file(const std::string& path) const;
    // The bytes of the file `path`; nothing where no file has the name.
    std::optional<std::string> bytes_of(const std::string& path) const;
    bool has_folder(const std::string& path) const;
    // How many times `call` was made, whatever its path and its answer.
    std::size_t calls_to(Call call) const;
    // Every change made, in order, one line each: what was done and the
    // names: "create tmp_tidy.txt", "write tmp_tidy.txt", "sync
    // tmp_tidy.txt", "sync_directory .", "link qx_flv_list.dat tmp_backup",
    // "replace tmp_list qx_flv_list.dat", "remove tmp_tidy.txt", "make",
    // "move", "remove_folder"; a replace that failed with " failed" after it.
    std::vector<std::string> changes() const;
    // Files still open; each must have been closed by the end of a run.
    std::size_t open_files() const;
    // The names inside `folder` ("" for the run's own), sorted; none for no
    // folder.
    std::vector<std::string> names_in(const std::string& folder) const;

    // Where its files lie, as on_local_disk tells: a share unless posed as
    // a disk of this computer.
    void pose_as_local_disk(bool local) { local_disk_ = local; }
    // The time now() tells from here on, and that a file made or written
    // from here on was last written at.
    void set_now(std::chrono::system_clock::time_point now);

    // The next `call` about `path` gives `answer`; answers given to one
    // call and path are given in order.
    void answer_next(Call call, const std::string& path, Answer answer);
    // Every answer given that no call has taken yet is taken back.
    void forget_answers();
    // From now on every move asked not to replace (Replacing::never) fails
    // with `error` and changes nothing, as NFS and FUSE 2 clients answer
    // RENAME_NOREPLACE (EINVAL); the other moves are made.
    void refuse_no_replace_moves(platform::SystemError error);
    // Runs `hook` with the name moved at the start of every move, outside
    // the memory's lock, so that it can hold the thread that asked.
    void before_each_move(std::function<void(const std::string& source)> hook);
    // Every move asked for, in order: how ("never", "without_flag",
    // "plain"), the name moved and where to, whatever it answered.
    std::vector<std::string> moves_asked() const;

    // The folder `path`, and every folder below it, lies on a device of
    // its own, as a disk mounted there does.
    void mount_other_device(const std::string& path);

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
    bool on_local_disk(const platform::Directory& directory) override;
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
                                                const std::string& new_name, bool listed_as_file,
                                                platform::Replacing replacing) override;
    platform::Result<platform::Sharing> share_like_parent(
        const platform::Directory& parent, const platform::Directory& folder) override;
    platform::Status remove_directory_in(const platform::Directory& parent,
                                         const std::string& name) override;
    bool on_one_device(const platform::Directory& a, const platform::Directory& b) override;
    platform::Status sync_directory(const platform::Directory& directory) override;

    platform::Result<platform::File> open_for_reading(const char* name) override;
    platform::Result<std::size_t> read_some(const platform::File& file, char* buffer,
                                            std::size_t size) override;
    platform::Status write_all(const platform::File& file, const char* data,
                               std::size_t size) override;
    platform::Status sync(const platform::File& file) override;
    platform::Status close_checked(platform::File& file) override;
    platform::Result<platform::FileIdentity> identity(const platform::File& file) override;
    std::uint32_t name_count(const platform::File& file) override;
    platform::Result<platform::Replaced> replace_file(const char* from, const char* to) override;
    platform::Status remove_file(const char* name) override;
    bool name_taken(const char* name) override;
    platform::Result<platform::Linked> link_file(const char* existing, const char* name) override;
    platform::Result<std::chrono::system_clock::time_point> modified_time(
        const char* name) override;
    std::chrono::system_clock::time_point now() override;

    // Made as create_new makes a file of its own, and answered as it.
    platform::Result<platform::File> create_record(const char* name) override {
        return create_new(name, nullptr);
    }
    // Answered as the calls by name, under the name inside the folder.
    platform::Result<platform::File> create_record_in(const platform::Directory& directory,
                                                      const std::string& name) override;
    platform::Result<platform::Replaced> replace_file_in(const platform::Directory& directory,
                                                         const std::string& from,
                                                         const std::string& to) override;
    platform::Result<platform::File> create_new(const char* name,
                                                const platform::File* like) override;
    std::optional<std::uint32_t> mode_asked(const platform::File& file,
                                            const platform::File& like) override;
    std::optional<std::uint32_t> mode_of(const platform::File& file) override;
    platform::ListRefusal replacement_refused(const platform::File& file,
                                              const std::string& path) override;
    platform::Status can_be_replaced(const char* name) override;
    std::vector<platform::NotKept> copy_extended_attributes(const platform::File& file,
                                                            const platform::File& like) override;
    platform::OwnerKept copy_owner(const platform::File& file, const platform::File& like) override;
    platform::Result<std::string> replaced_path(const char* name) override;

  private:
    enum class Kind { file, folder };

    // A file's contents and what its identity tells, shared by its names.
    struct Node {
        std::string bytes;
        std::uint64_t inode = 0;
        // The clock's value at the last change of the contents, and of
        // anything (a link, a rename).
        std::int64_t modified = 0;
        std::int64_t changed = 0;
        int links = 0;
        // When its contents were last written, by now().
        std::chrono::system_clock::time_point written{};
    };
    struct Entry {
        Kind kind;
        std::shared_ptr<Node> node;
    };
    struct Open {
        std::shared_ptr<Node> node;
        std::string path;
        std::size_t position = 0;
    };

    // Runs `call` about `path` under the lock, as an answer given to it
    // says: `real` does what the folders hold, `not_there` is what the
    // call says of a name nothing has.
    template <typename T, typename Real>
    platform::Result<T> answer(Call call, const std::string& path, platform::Result<T> not_there,
                               Real real);
    std::optional<Kind> kind_of(const std::string& path) const;
    void add(const std::string& path, Kind kind);
    platform::Result<platform::Looked> looked_at(const std::string& path) const;
    static platform::FileIdentity identity_of(const Node& node);
    std::shared_ptr<Node> new_node(const std::string& bytes);
    void log(const std::string& change, const platform::Status& done);
    // Counts a call that calls_to tells; the lock held.
    void count(Call call);
    Open& opened(const platform::File& file);

    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::map<std::intptr_t, Open> open_;
    std::intptr_t next_handle_ = 1;
    std::uint64_t next_inode_ = 1;
    std::int64_t clock_ = 1;
    std::chrono::system_clock::time_point now_{};
    bool local_disk_ = false;
    std::vector<std::string> changes_;
    std::map<std::string_view, std::size_t> calls_;
    std::map<std::pair<std::string_view, std::string>, std::vector<Answer>> answers_;
    std::map<std::string, std::pair<std::size_t, platform::SystemError>> failing_listings_;
    std::optional<platform::SystemError> no_replace_refusal_;
    std::vector<std::string> other_devices_;
    std::vector<std::string> moves_asked_;
    std::function<void(const std::string&)> before_move_;
};
