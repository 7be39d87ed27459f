// SPDX-License-Identifier: MIT
#include "memory_folders.h"

#include "test_platform.h"

namespace {

// Keeps folders and files as a flat sorted map from full path to kind, so that a folder's contents
// are the run of keys starting with its path and a slash. Most of the interface's calls build such
// a path from the directory's location and go through answer(), which takes the lock and either
// uses up one queued answer or runs the given lambda on the map. The two helpers that read the map
// for those lambdas, kind_of() and looked_at(), therefore take no lock themselves. The has_
// methods, names_in() and file_exists_in() lock directly and ignore queued answers.
std::string inside(const platform::Directory& directory, const std::string& name) {
    return directory.location() + "/" + name;
}

// "pic/a/b" gives "pic/a", and "pic" gives an empty string, which is what ends the climb in add().
std::string parent_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

platform::SystemError not_found() {
    return system_error(Condition::not_found);
}

}  // namespace

void MemoryFolders::add(const std::string& path, Kind kind) {
    const std::lock_guard<std::mutex> hold(mutex_);
    // For "pic/a/b" this enters "pic/a" and then "pic". An ancestor already entered keeps its
    // kind, since emplace replaces nothing, while the path itself is overwritten below.
    for (std::string folder = parent_of(path); !folder.empty(); folder = parent_of(folder)) {
        entries_.emplace(folder, Kind::folder);
    }
    entries_[path] = kind;
}

void MemoryFolders::add_folder(const std::string& path) {
    add(path, Kind::folder);
}

void MemoryFolders::add_file(const std::string& path) {
    add(path, Kind::file);
}

// The caller must hold the lock: the lambdas run inside answer() call this, and a std::mutex may
// not be locked twice by one thread.
std::optional<MemoryFolders::Kind> MemoryFolders::kind_of(const std::string& path) const {
    const auto found = entries_.find(path);
    return found == entries_.end() ? std::nullopt : std::optional(found->second);
}

bool MemoryFolders::has_file(const std::string& path) const {
    const std::lock_guard<std::mutex> hold(mutex_);
    // An empty optional equals no kind, so a missing path is false here without a test of its own.
    return kind_of(path) == Kind::file;
}

bool MemoryFolders::has_folder(const std::string& path) const {
    const std::lock_guard<std::mutex> hold(mutex_);
    return kind_of(path) == Kind::folder;
}

std::vector<std::string> MemoryFolders::names_in(const std::string& folder) const {
    const std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> names;
    // The slash keeps "pic2/a" out of a listing of "pic", and the folder's own entry as well.
    const std::string prefix = folder + "/";
    // Keys that share a prefix stand together in the sorted map, so the walk can stop at the first
    // one without it.
    for (auto at = entries_.lower_bound(prefix);
         at != entries_.end() && at->first.compare(0, prefix.size(), prefix) == 0; ++at) {
        const std::string name = at->first.substr(prefix.size());
        // Only direct children count: under "pic", the key "pic/a/b" leaves "a/b" and is skipped,
        // while "a" comes from its own entry.
        if (name.find('/') == std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

void MemoryFolders::answer_next(Call call, const std::string& path, Answer answer) {
    const std::lock_guard<std::mutex> hold(mutex_);
    answers_[{call, path}].push_back(answer);
}

void MemoryFolders::fail_listing_after(const std::string& folder, std::size_t names,
                                       platform::SystemError error) {
    const std::lock_guard<std::mutex> hold(mutex_);
    // This stays in force for later listings, unlike a queued answer; a second call for the same
    // folder replaces it.
    failing_listings_[folder] = {names, error};
}

// The lock is held while `real` runs, so `real` may use kind_of() and the maps but must not call a
// method that locks.
template <typename T, typename Real>
platform::Result<T> MemoryFolders::answer(Call call, const std::string& path,
                                          platform::Result<T> not_there, Real real) {
    const std::lock_guard<std::mutex> hold(mutex_);
    std::optional<Answer> given;
    const auto found = answers_.find({call, path});
    // A queue that has been used up stays in the map as an empty vector, so finding the key is not
    // enough.
    if (found != answers_.end() && !found->second.empty()) {
        // Copied out first, because the erase below destroys the queued one.
        given = found->second.front();
        found->second.erase(found->second.begin());
    }
    if (!given) {
        return real();
    }
    switch (given->kind) {
        case Answer::Kind::failure:
            return given->error;
        case Answer::Kind::not_there:
            return not_there;
        case Answer::Kind::failure_after_doing_it:
            break;
    }
    // The work is done for its effect on the map; whatever it returns, even an error of its own,
    // gives way to the queued error.
    static_cast<void>(real());
    return given->error;
}

platform::Result<platform::Directory> MemoryFolders::open_directory(const char* name) {
    const std::string path = name;
    return answer<platform::Directory>(
        Call::open, path, not_found(), [&]() -> platform::Result<platform::Directory> {
            // "." opens without an entry in the map.
            if (path != "." && kind_of(path) != Kind::folder) {
                // The optional is tested for holding a kind, not for which: a file gives
                // not_a_directory, a missing path not_found.
                return kind_of(path) ? system_error(Condition::not_a_directory) : not_found();
            }
            return platform::Directory(platform::File(platform::File::NO_HANDLE), path, path);
        });
}

platform::Result<platform::Directory> MemoryFolders::open_directory_in(
    const platform::Directory& parent, const std::string& name) {
    const std::string path = inside(parent, name);
    return answer<platform::Directory>(
        Call::open, path, not_found(), [&]() -> platform::Result<platform::Directory> {
            if (kind_of(path) != Kind::folder) {
                return kind_of(path) ? system_error(Condition::not_a_directory) : not_found();
            }
            // The second argument extends the parent's path(), the third its location(); the two
            // are carried on separately, and the map is searched by location.
            return platform::Directory(platform::File(platform::File::NO_HANDLE),
                                       parent.path() + "/" + name, path);
        });
}

platform::Status MemoryFolders::list_names(
    const platform::Directory& directory,
    const std::function<void(std::string_view name, platform::NameKind kind)>& each) {
    const std::string& folder = directory.location();
    // Filled under the lock and handed out after it is released.
    std::vector<std::pair<std::string, platform::NameKind>> listed;
    std::optional<std::pair<std::size_t, platform::SystemError>> failing;
    const platform::Status status = answer<void>(Call::list, folder, not_found(), [&] {
        const auto fails = failing_listings_.find(folder);
        if (fails != failing_listings_.end()) {
            // Copied, so that it can be read once the lock is gone.
            failing = fails->second;
        }
        const std::string prefix = folder + "/";
        for (auto at = entries_.lower_bound(prefix);
             at != entries_.end() && at->first.compare(0, prefix.size(), prefix) == 0; ++at) {
            const std::string name = at->first.substr(prefix.size());
            if (name.find('/') == std::string::npos) {
                listed.emplace_back(name, at->second == Kind::folder
                                              ? platform::NameKind::directory
                                              : platform::NameKind::not_a_directory);
            }
        }
        return platform::Status{};
    });
    // A queued answer ends the listing here before any name is given, even where the lambda has
    // already filled `listed`.
    if (!status) {
        return status;
    }
    // Called without the lock: what a listing is given to may call again.
    for (std::size_t index = 0; index < listed.size(); ++index) {
        // With a count of 2 and the names a, b and c, a and b are given and the listing fails
        // before c.
        if (failing && index == failing->first) {
            return failing->second;
        }
        each(listed[index].first, listed[index].second);
    }
    // A count the loop never reaches still fails, after the last name: 5 with three names, or 0 in
    // an empty folder.
    if (failing && failing->first >= listed.size()) {
        return failing->second;
    }
    return {};
}

std::string MemoryFolders::file_system_type(const platform::Directory&) {
    return "memory";
}

// Needs the lock held, as kind_of() does. A missing path is an error here, not a value of Looked.
platform::Result<platform::Looked> MemoryFolders::looked_at(const std::string& path) const {
    const std::optional<Kind> kind = kind_of(path);
    if (!kind) {
        return not_found();
    }
    return *kind == Kind::folder ? platform::Looked::directory : platform::Looked::file;
}

platform::Result<platform::Looked> MemoryFolders::probe_file(const platform::Directory& directory,
                                                             const std::string& reading) {
    const std::string path = inside(directory, reading);
    return answer<platform::Looked>(Call::probe, path, not_found(),
                                    [&] { return looked_at(path); });
}

platform::Result<platform::Looked> MemoryFolders::look_up_path(const platform::Directory& directory,
                                                               const std::string& path) {
    // `path` may have several parts, such as "a/b", since the map is keyed by whole paths.
    const std::string full = inside(directory, path);
    return answer<platform::Looked>(Call::look_up, full, not_found(),
                                    [&] { return looked_at(full); });
}

platform::Result<platform::Removal> MemoryFolders::remove_file_in(
    const platform::Directory& directory, const std::string& reading) {
    const std::string path = inside(directory, reading);
    return answer<platform::Removal>(Call::remove, path, platform::Removal::not_there,
                                     [&]() -> platform::Result<platform::Removal> {
                                         // A folder under this name is reported as not there and
                                         // stays in the map.
                                         if (kind_of(path) != Kind::file) {
                                             return platform::Removal::not_there;
                                         }
                                         entries_.erase(path);
                                         return platform::Removal::removed;
                                     });
}

// Succeeds without looking at the map, so a refusal comes only from a queued answer.
platform::Status MemoryFolders::may_remove_in(const platform::Directory& directory) {
    return answer<void>(Call::may_remove, directory.location(), not_found(),
                        [] { return platform::Status{}; });
}

bool MemoryFolders::file_exists_in(const platform::Directory& directory,
                                   const std::string& reading) {
    const std::lock_guard<std::mutex> hold(mutex_);
    return kind_of(inside(directory, reading)) == Kind::file;
}

platform::Result<platform::Made> MemoryFolders::make_directory_in(const platform::Directory& parent,
                                                                  const std::string& name, bool) {
    const std::string path = inside(parent, name);
    return answer<platform::Made>(Call::make, path, not_found(),
                                  [&]() -> platform::Result<platform::Made> {
                                      // Either kind takes the name, a file as much as a folder.
                                      if (kind_of(path)) {
                                          return platform::Made::exists;
                                      }
                                      // Only this one entry is made; unlike add(), no folders on
                                      // the way are entered.
                                      entries_[path] = Kind::folder;
                                      return platform::Made::made;
                                  });
}

platform::Result<platform::Moved> MemoryFolders::move_file(const platform::Directory& from,
                                                           const std::string& name,
                                                           const platform::Directory& to,
                                                           const std::string& new_name, bool) {
    const std::string source = inside(from, name);
    const std::string target = inside(to, new_name);
    return answer<platform::Moved>(Call::move, source, platform::Moved::not_there,
                                   [&]() -> platform::Result<platform::Moved> {
                                       // A folder is no file to move, whatever a listing said of
                                       // it.
                                       if (kind_of(source) != Kind::file) {
                                           return platform::Moved::not_there;
                                       }
                                       // Nothing is overwritten, and a move onto the source's own
                                       // path ends here too.
                                       if (kind_of(target)) {
                                           return platform::Moved::name_taken;
                                       }
                                       entries_.erase(source);
                                       entries_[target] = Kind::file;
                                       return platform::Moved::moved;
                                   });
}

platform::Status MemoryFolders::remove_directory_in(const platform::Directory& parent,
                                                    const std::string& name) {
    const std::string path = inside(parent, name);
    // A folder that is already gone counts as success, both for a queued not_there and in the
    // lambda.
    return answer<void>(Call::remove_folder, path, platform::Status{}, [&]() -> platform::Status {
        if (kind_of(path) != Kind::folder) {
            return kind_of(path) ? system_error(Condition::not_a_directory) : platform::Status{};
        }
        const std::string prefix = path + "/";
        const auto next = entries_.lower_bound(prefix);
        // The first key at or after the prefix is enough to tell: if it does not start with
        // "pic/", nothing lies under "pic".
        if (next != entries_.end() && next->first.compare(0, prefix.size(), prefix) == 0) {
            return system_error(Condition::not_empty);
        }
        entries_.erase(path);
        return {};
    });
}

platform::Status MemoryFolders::sync_directory(const platform::Directory& directory) {
    return answer<void>(Call::sync, directory.location(), not_found(),
                        [] { return platform::Status{}; });
}
