// SPDX-License-Identifier: MIT
#include "memory_file_system.h"

#include <algorithm>

#include "internal_error.h"
#include "test_platform.h"

namespace {

// The folder the run is in is "", so that a file's name is its path.
std::string inside(const platform::Directory& directory, const std::string& name) {
    // A location of "." adds nothing: "a.txt" there has the key "a.txt", and in "pic" it has
    // "pic/a.txt". Keys must keep this one form, as entries_ compares them byte by byte and would
    // hold two spellings as two entries.
    return directory.location() == "." ? name : directory.location() + "/" + name;
}

// Takes off each leading "./", so that "././a.txt" becomes "a.txt", the form in which inside()
// writes it too. Only the start is looked at: "pic/./a.txt" stays as it is. A text shorter than
// two bytes compares unequal and ends the loop.
std::string plain(const char* name) {
    std::string path = name;
    while (path.compare(0, 2, "./") == 0) {
        path.erase(0, 2);
    }
    return path;
}

// Gives "pic/sub" for "pic/sub/a.txt", then "pic", then "" for a name with no slash. That empty
// text is what ends the walk in add.
std::string parent_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

platform::SystemError not_found() {
    return system_error(Condition::not_found);
}

}  // namespace

// The caller holds mutex_. The folders on the way are entered from the innermost outwards: for
// "a/b/c", first "a/b", then "a".
void MemoryFileSystem::add(const std::string& path, Kind kind) {
    for (std::string folder = parent_of(path); !folder.empty(); folder = parent_of(folder)) {
        // emplace leaves an entry that is already there alone, while the assignment after the loop
        // replaces whatever had the full path, and lets go of its node.
        entries_.emplace(folder, Entry{Kind::folder, nullptr});
    }
    entries_[path] = Entry{kind, nullptr};
}

void MemoryFileSystem::add_folder(const std::string& path) {
    const std::lock_guard<std::mutex> hold(mutex_);
    add(path, Kind::folder);
}

// Adding logs nothing, so changes() tells only what was done through the interface's calls.
void MemoryFileSystem::add_file(const std::string& path, const std::string& bytes) {
    const std::lock_guard<std::mutex> hold(mutex_);
    add(path, Kind::file);
    // add leaves the node null. It is filled in before the lock is let go, so no other thread
    // finds a file without one; code that has checked for Kind::file relies on this when it
    // follows the pointer.
    entries_[path].node = new_node(bytes);
}

// The caller holds mutex_, which guards the counters. One tick serves both times, so a new file's
// modified and changed are equal: the first file gets 2 for both, as clock_ starts at 1, and inode
// 1. Its link count of 1 stands for the one entry the caller puts it under.
std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::new_node(const std::string& bytes) {
    const std::int64_t now = ++clock_;
    return std::make_shared<Node>(Node{bytes, next_inode_++, now, now, 1, now_});
}

// Nodes keep the time they were last written at; only later writes and new files take this one.
void MemoryFileSystem::set_now(std::chrono::system_clock::time_point now) {
    const std::lock_guard<std::mutex> hold(mutex_);
    now_ = now;
}

// Looks for the exact key, with no leading "./" taken off.
std::optional<std::string> MemoryFileSystem::bytes_of(const std::string& path) const {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto found = entries_.find(path);
    // The kind is checked before the node is used, since a folder's node is null.
    if (found == entries_.end() || found->second.kind != Kind::file) {
        return std::nullopt;
    }
    return found->second.node->bytes;
}

std::vector<std::string> MemoryFileSystem::changes() const {
    const std::lock_guard<std::mutex> hold(mutex_);
    return changes_;
}

// open_for_reading and create_new put files into open_, and close_checked takes them out.
// Directories have no handle and are not counted.
std::size_t MemoryFileSystem::open_files() const {
    const std::lock_guard<std::mutex> hold(mutex_);
    return open_.size();
}

std::size_t MemoryFileSystem::calls_to(Call call) const {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto found = calls_.find(call.method);
    // find adds no entry for a method not counted yet, which reads as 0.
    return found == calls_.end() ? 0 : found->second;
}

void MemoryFileSystem::count(Call call) {
    ++calls_[call.method];
}

// The caller holds mutex_. A default Status, which callers pass as {}, means it was done; an error
// turns "replace a b" into "replace a b failed".
void MemoryFileSystem::log(const std::string& change, const platform::Status& done) {
    changes_.push_back(done ? change : change + " failed");
}

// Takes no lock, as mutex_ is not recursive and the callers hold it already. A path with no entry
// gives an empty optional, which is unequal to both kinds: `kind_of(path) != Kind::folder` is thus
// true of a file and of nothing alike, and callers ask again to tell the two apart.
std::optional<MemoryFileSystem::Kind> MemoryFileSystem::kind_of(const std::string& path) const {
    const auto found = entries_.find(path);
    return found == entries_.end() ? std::nullopt : std::optional(found->second.kind);
}

bool MemoryFileSystem::has_file(const std::string& path) const {
    const std::lock_guard<std::mutex> hold(mutex_);
    return kind_of(path) == Kind::file;
}

bool MemoryFileSystem::has_folder(const std::string& path) const {
    const std::lock_guard<std::mutex> hold(mutex_);
    return kind_of(path) == Kind::folder;
}

std::vector<std::string> MemoryFileSystem::names_in(const std::string& folder) const {
    const std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> names;
    // The slash at the end keeps "pic2/a" out of a listing of "pic".
    const std::string prefix = folder.empty() ? folder : folder + "/";
    // The map is sorted, so the keys that begin with the prefix lie side by side: the walk starts
    // at the first and stops at the first key without it.
    for (auto at = entries_.lower_bound(prefix);
         at != entries_.end() && at->first.compare(0, prefix.size(), prefix) == 0; ++at) {
        const std::string name = at->first.substr(prefix.size());
        // For "pic", the key "pic/sub/a" leaves "sub/a", which lies deeper and is passed over;
        // "sub" is listed by its own entry "pic/sub".
        if (name.find('/') == std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

// The path must be spelled as the call looks it up. The calls on files by name take a leading "./"
// off first, so an answer for them is given to "a.txt", since one given to "./a.txt" would stay
// waiting.
void MemoryFileSystem::answer_next(Call call, const std::string& path, Answer answer) {
    const std::lock_guard<std::mutex> hold(mutex_);
    answers_[{call.method, path}].push_back(answer);
}

void MemoryFileSystem::forget_answers() {
    const std::lock_guard<std::mutex> hold(mutex_);
    answers_.clear();
}

void MemoryFileSystem::fail_listing_after(const std::string& folder, std::size_t names,
                                          platform::SystemError error) {
    const std::lock_guard<std::mutex> hold(mutex_);
    // The key is compared with the directory's location(), so the run's own folder is "." here,
    // though it is "" for names_in. A second failure set for one folder replaces the first.
    failing_listings_[folder] = {names, error};
}

template <typename T, typename Real>
platform::Result<T> MemoryFileSystem::answer(Call call, const std::string& path,
                                             platform::Result<T> not_there, Real real) {
    // Before the lock, so that a file a call answered failed opened all the
    // same is closed, which takes the lock, once it is let go.
    std::optional<platform::Result<T>> done_all_the_same;
    // Held until the return, `real` included. So `real` may use only members that take no lock,
    // such as kind_of, log and opened; one that locks, such as has_file, would lock mutex_ twice
    // in one thread.
    const std::lock_guard<std::mutex> hold(mutex_);
    // Counted before an answer is looked for, so a call that was made to fail counts as well.
    count(call);
    std::optional<Answer> given;
    const auto found = answers_.find({call.method, path});
    // A list whose answers have all been taken stays in the map, empty, so finding the key is not
    // enough.
    if (found != answers_.end() && !found->second.empty()) {
        given = found->second.front();
        // Taken off the front, so that each answer serves one call, in the order given. With two
        // failures queued, the third call does the real work.
        found->second.erase(found->second.begin());
    }
    if (!given) {
        return real();
    }
    switch (given->kind) {
        case Answer::Kind::failure:
        // Only a replace has two steps, and a sync after them.
        case Answer::Kind::first_step_only:
        case Answer::Kind::not_durable:
            return given->error;
        case Answer::Kind::not_there:
            // What this means is up to the method: remove_file passes success, link_file passes
            // unsupported, and the calls that open something pass not_found().
            return not_there;
        case Answer::Kind::failure_after_doing_it:
            break;
    }
    // `real` makes its changes and logs them, and then its result gives way to the error, even if
    // it failed on its own account.
    done_all_the_same.emplace(real());
    return given->error;
}

platform::Result<platform::Directory> MemoryFileSystem::open_directory(const char* name) {
    const std::string path = name;
    return answer<platform::Directory>(
        SEAM_CALL(open_directory), path, not_found(),
        [&]() -> platform::Result<platform::Directory> {
            // The run's own folder has no entry, so "." is let through by name. Other names need a
            // folder's entry: a file gives not_a_directory, nothing at all gives not_found.
            if (path != "." && kind_of(path) != Kind::folder) {
                return kind_of(path) ? system_error(Condition::not_a_directory) : not_found();
            }
            // A directory here is only its texts, with no handle, so it needs no closing in open_
            // and stays usable after its entry is gone.
            return platform::Directory(platform::File(platform::File::NO_HANDLE), path, path);
        });
}

platform::Result<platform::Directory> MemoryFileSystem::open_directory_in(
    const platform::Directory& parent, const std::string& name) {
    const std::string path = inside(parent, name);
    return answer<platform::Directory>(
        SEAM_CALL(open_directory_in), path, not_found(),
        [&]() -> platform::Result<platform::Directory> {
            if (kind_of(path) != Kind::folder) {
                return kind_of(path) ? system_error(Condition::not_a_directory) : not_found();
            }
            // The two texts can differ: the first is built on the parent's path(), the second is
            // the key in entries_. With a parent whose path() and location() are ".", "pic" gives
            // "./pic" and "pic".
            return platform::Directory(platform::File(platform::File::NO_HANDLE),
                                       parent.path() + "/" + name, path);
        });
}

platform::Status MemoryFileSystem::list_names(
    const platform::Directory& directory,
    const std::function<void(std::string_view name, platform::NameKind kind)>& each) {
    const std::string& folder = directory.location();
    // Filled under the lock and handed out after it, so `each` sees the names as they were at one
    // moment, even if it removes or moves some of them meanwhile.
    std::vector<std::pair<std::string, platform::NameKind>> listed;
    std::optional<std::pair<std::size_t, platform::SystemError>> failing;
    const platform::Status status = answer<void>(SEAM_CALL(list_names), folder, not_found(), [&] {
        const auto fails = failing_listings_.find(folder);
        if (fails != failing_listings_.end()) {
            // Copied out, as failing_listings_ may be read only under the lock and the failure is
            // used after it.
            failing = fails->second;
        }
        // The working folder's names are kept without a folder before them.
        const std::string prefix = folder == "." ? std::string() : folder + "/";
        for (auto at = entries_.lower_bound(prefix);
             at != entries_.end() && at->first.compare(0, prefix.size(), prefix) == 0; ++at) {
            const std::string name = at->first.substr(prefix.size());
            if (name.find('/') == std::string::npos) {
                listed.emplace_back(name, at->second.kind == Kind::folder
                                              ? platform::NameKind::directory
                                              : platform::NameKind::not_a_directory);
            }
        }
        return platform::Status{};
    });
    // An error answered in place of the listing comes back before `each` has been called, unlike
    // one set by fail_listing_after, which can come after some names.
    if (!status) {
        return status;
    }
    // Called without the lock: what a listing is given to may call again.
    for (std::size_t index = 0; index < listed.size(); ++index) {
        // With a failure after 2 and three names listed, `each` gets the names at 0 and 1, and the
        // error comes at index 2.
        if (failing && index == failing->first) {
            return failing->second;
        }
        each(listed[index].first, listed[index].second);
    }
    // The folder may hold no more names than the failure was set after. With 5 set and two names,
    // both are handed out and the listing still fails; an empty folder with 0 set fails here too.
    if (failing && failing->first >= listed.size()) {
        return failing->second;
    }
    return {};
}

std::string MemoryFileSystem::file_system_type(const platform::Directory&) {
    return "memory";
}

bool MemoryFileSystem::on_local_disk(const platform::Directory&) {
    const std::lock_guard<std::mutex> hold(mutex_);
    return local_disk_;
}

// Needs the lock held, as kind_of does. probe_file and look_up_path both end here and differ only
// in the method their calls are counted and answered under.
platform::Result<platform::Looked> MemoryFileSystem::looked_at(const std::string& path) const {
    const std::optional<Kind> kind = kind_of(path);
    if (!kind) {
        return not_found();
    }
    return *kind == Kind::folder ? platform::Looked::directory : platform::Looked::file;
}

platform::Result<platform::Looked> MemoryFileSystem::probe_file(
    const platform::Directory& directory, const std::string& reading) {
    const std::string path = inside(directory, reading);
    return answer<platform::Looked>(SEAM_CALL(probe_file), path, not_found(),
                                    [&] { return looked_at(path); });
}

platform::Result<platform::Looked> MemoryFileSystem::look_up_path(
    const platform::Directory& directory, const std::string& path) {
    const std::string full = inside(directory, path);
    return answer<platform::Looked>(SEAM_CALL(look_up_path), full, not_found(),
                                    [&] { return looked_at(full); });
}

platform::Result<platform::Removal> MemoryFileSystem::remove_file_in(
    const platform::Directory& directory, const std::string& reading) {
    const std::string path = inside(directory, reading);
    return answer<platform::Removal>(SEAM_CALL(remove_file_in), path, platform::Removal::not_there,
                                     [&]() -> platform::Result<platform::Removal> {
                                         // A folder of that name is not_there as well, and stays.
                                         if (kind_of(path) != Kind::file) {
                                             return platform::Removal::not_there;
                                         }
                                         entries_.erase(path);
                                         log("remove " + path, {});
                                         return platform::Removal::removed;
                                     });
}

platform::Result<platform::File> MemoryFileSystem::create_record_in(
    const platform::Directory& directory, const std::string& name) {
    // The joined name is a temporary that lives until the call returns, and create_new makes its
    // own copy of it. The call is counted and answered as create_new, under the joined name.
    return create_record(inside(directory, name).c_str());
}

platform::Result<platform::Replaced> MemoryFileSystem::replace_file_in(
    const platform::Directory& directory, const std::string& from, const std::string& to) {
    // An answer for this is given to replace_file under the joined `to`, not `from`.
    return replace_file(inside(directory, from).c_str(), inside(directory, to).c_str());
}

// No permissions are kept, so this succeeds unless an answer says otherwise.
platform::Status MemoryFileSystem::may_remove_in(const platform::Directory& directory) {
    return answer<void>(SEAM_CALL(may_remove_in), directory.location(), not_found(),
                        [] { return platform::Status{}; });
}

bool MemoryFileSystem::file_exists_in(const platform::Directory& directory,
                                      const std::string& reading) {
    // Neither counted nor open to an answer: it tells what the entries hold.
    const std::lock_guard<std::mutex> hold(mutex_);
    return kind_of(inside(directory, reading)) == Kind::file;
}

platform::Result<platform::Made> MemoryFileSystem::make_directory_in(
    const platform::Directory& parent, const std::string& name, bool) {
    const std::string path = inside(parent, name);
    return answer<platform::Made>(SEAM_CALL(make_directory_in), path, not_found(),
                                  [&]() -> platform::Result<platform::Made> {
                                      // Anything with the name counts, a file too; callers that
                                      // need a folder must look at what is there.
                                      if (kind_of(path)) {
                                          return platform::Made::exists;
                                      }
                                      // Enters this one folder only, where add_folder would enter
                                      // those on the way as well.
                                      entries_[path] = Entry{Kind::folder, nullptr};
                                      log("make " + path, {});
                                      return platform::Made::made;
                                  });
}

namespace {

std::string replacing_name(platform::Replacing replacing) {
    // There is no default, so a compiler that warns of enumerators left out points here when one
    // is added. The return after the switch is for a value that is none of them.
    switch (replacing) {
        case platform::Replacing::never:
            return "never";
        case platform::Replacing::never_without_flag:
            return "without_flag";
        case platform::Replacing::plain:
            return "plain";
    }
    return {};
}

}  // namespace

platform::Result<platform::Moved> MemoryFileSystem::move_file(const platform::Directory& from,
                                                              const std::string& name,
                                                              const platform::Directory& to,
                                                              const std::string& new_name, bool,
                                                              platform::Replacing replacing) {
    const std::string source = inside(from, name);
    const std::string target = inside(to, new_name);
    // answer has not taken the lock yet, so the hook may itself call this object, for instance to
    // take the source away just before the move looks for it.
    if (before_move_) {
        before_move_(source);
    }
    return answer<platform::Moved>(
        SEAM_CALL(move_file), source, platform::Moved::not_there,
        [&]() -> platform::Result<platform::Moved> {
            // Recorded ahead of the checks, so a move refused below is told by moves_asked()
            // though changes() has no line for it.
            moves_asked_.push_back(replacing_name(replacing) + " " + source + " " + target);
            // Only `never` is refused. never_without_flag goes on to the check of the target
            // below, so a caller can fall back on it.
            if (replacing == platform::Replacing::never && no_replace_refusal_) {
                return *no_replace_refusal_;
            }
            // A folder is no file to move, whatever a listing said of it.
            if (kind_of(source) != Kind::file) {
                return platform::Moved::not_there;
            }
            // Only `plain` may take the place of what has the target's name; the other two leave
            // both names as they were.
            if (kind_of(target) && replacing != platform::Replacing::plain) {
                return platform::Moved::name_taken;
            }
            // The target's entry gets the same node, so the file keeps its inode and bytes, and a
            // file already open goes on reading them. std::map moves no elements when one is
            // added, so the source's entry stays valid meanwhile.
            entries_[target] = entries_[source];
            entries_.erase(source);
            log("move " + source + " " + target, {});
            return platform::Moved::moved;
        });
}

void MemoryFileSystem::before_each_move(std::function<void(const std::string& source)> hook) {
    before_move_ = std::move(hook);
}

void MemoryFileSystem::refuse_no_replace_moves(platform::SystemError error) {
    const std::lock_guard<std::mutex> hold(mutex_);
    no_replace_refusal_ = error;
}

std::vector<std::string> MemoryFileSystem::moves_asked() const {
    const std::lock_guard<std::mutex> hold(mutex_);
    return moves_asked_;
}

platform::Result<platform::Sharing> MemoryFileSystem::share_like_parent(
    const platform::Directory&, const platform::Directory&) {
    return platform::Sharing::shared;
}

platform::Status MemoryFileSystem::remove_directory_in(const platform::Directory& parent,
                                                       const std::string& name) {
    const std::string path = inside(parent, name);
    return answer<void>(
        SEAM_CALL(remove_directory_in), path, platform::Status{}, [&]() -> platform::Status {
            // Nothing of that name counts as removed already and succeeds without a line in
            // changes(); a file is an error.
            if (kind_of(path) != Kind::folder) {
                return kind_of(path) ? system_error(Condition::not_a_directory)
                                     : platform::Status{};
            }
            const std::string prefix = path + "/";
            // One lookup tells whether the folder is empty: the first key not below "pic/" is
            // inside it or nothing is. "pic0" can be that first key, as '0' sorts after '/', so
            // the prefix is still compared.
            const auto next = entries_.lower_bound(prefix);
            if (next != entries_.end() && next->first.compare(0, prefix.size(), prefix) == 0) {
                return system_error(Condition::not_empty);
            }
            entries_.erase(path);
            log("remove_folder " + path, {});
            return {};
        });
}

void MemoryFileSystem::mount_other_device(const std::string& path) {
    const std::lock_guard<std::mutex> hold(mutex_);
    other_devices_.push_back(path);
}

bool MemoryFileSystem::on_one_device(const platform::Directory& a, const platform::Directory& b) {
    const std::lock_guard<std::mutex> hold(mutex_);
    // The mount a folder lies on: the longest mounted path it is in.
    const auto mount_of = [this](const std::string& path) {
        std::string mount;
        for (const std::string& mounted : other_devices_) {
            if ((path == mounted || path.starts_with(mounted + "/")) &&
                mounted.size() > mount.size()) {
                mount = mounted;
            }
        }
        return mount;
    };
    return mount_of(a.location()) == mount_of(b.location());
}

platform::Status MemoryFileSystem::sync_directory(const platform::Directory& directory) {
    return answer<void>(SEAM_CALL(sync_directory), directory.location(), not_found(), [&] {
        // Reached only when the sync is carried out: one answered with a plain failure leaves no
        // line, one that fails after doing it leaves one.
        log("sync_directory " + directory.location(), {});
        return platform::Status{};
    });
}

// --- Files.

MemoryFileSystem::Open& MemoryFileSystem::opened(const platform::File& file) {
    // The caller holds mutex_ and must not keep the reference past it, as close_checked erases the
    // entry it points into.
    const auto found = open_.find(file.handle());
    // Handles start at 1 in each MemoryFileSystem, so two of them can give out the same number.
    // The opener is compared as well, or a file of one could be taken for a file of the other.
    if (file.opener() != this || found == open_.end()) {
        QXTIDY_BUG("a file the memory did not open handed to it");
    }
    return found->second;
}

platform::Result<platform::File> MemoryFileSystem::open_for_reading(const char* name) {
    const std::string path = plain(name);
    return answer<platform::File>(
        SEAM_CALL(open_for_reading), path, not_found(), [&]() -> platform::Result<platform::File> {
            const auto found = entries_.find(path);
            if (found == entries_.end()) {
                return not_found();
            }
            if (found->second.kind != Kind::file) {
                return platform::SystemError{};
            }
            // Numbers only go up and are not used again, so the handle of a closed file cannot
            // come to mean a later one.
            const std::intptr_t handle = next_handle_++;
            const Node& node = *found->second.node;
            // The open file holds the node itself, so it can be read after its name is removed or
            // replaced. The path stays the name it was opened by, which answers for read_some,
            // write_all and sync are looked up under, even once the file has moved.
            open_[handle] = Open{found->second.node, path, 0};
            // As the disk's open, which looks at
            // the file's kind.
            platform::File file(handle, this);
            file.note_seen_at_open(identity_of(node), {}, static_cast<std::uint32_t>(node.links));
            return file;
        });
}

platform::Result<std::size_t> MemoryFileSystem::read_some(const platform::File& file, char* buffer,
                                                          std::size_t size) {
    // The path is needed before answer can be called, and answer takes the lock itself, so it is
    // read under a short lock of its own. The file is looked up again inside, as a reference from
    // here would have outlived its lock.
    const std::string path = [&] {
        const std::lock_guard<std::mutex> hold(mutex_);
        return opened(file).path;
    }();
    return answer<std::size_t>(SEAM_CALL(read_some), path, not_found(), [&] {
        Open& open = opened(file);
        // With 10 bytes, position 8 and size 4, 2 are left and 2 are read; at the end it is 0,
        // which is a success and not an error. The inner min keeps the unsigned subtraction from
        // wrapping.
        const std::size_t got = std::min(
            size, open.node->bytes.size() - std::min(open.position, open.node->bytes.size()));
        open.node->bytes.copy(buffer, got, open.position);
        open.position += got;
        return platform::Result<std::size_t>(got);
    });
}

platform::Status MemoryFileSystem::write_all(const platform::File& file, const char* data,
                                             std::size_t size) {
    const std::string path = [&] {
        const std::lock_guard<std::mutex> hold(mutex_);
        return opened(file).path;
    }();
    return answer<void>(SEAM_CALL(write_all), path, not_found(), [&] {
        Open& open = opened(file);
        std::string& bytes = open.node->bytes;
        // Grows the file only as far as the write reaches. With 5 bytes, position 3 and size 4 it
        // becomes 7 bytes long, and the last 4 are overwritten; 2 bytes written at position 0
        // leave the other 3 in place.
        bytes.resize(std::max(bytes.size(), open.position + size));
        bytes.replace(open.position, size, data, size);
        open.position += size;
        // One tick for both, so every write gives an identity unlike the one before, even with
        // now_ standing still. The node is shared, so each name and open file of it sees the
        // change.
        open.node->modified = open.node->changed = ++clock_;
        open.node->written = now_;
        log("write " + open.path, {});
        return platform::Status{};
    });
}

platform::Status MemoryFileSystem::sync(const platform::File& file) {
    const std::string path = [&] {
        const std::lock_guard<std::mutex> hold(mutex_);
        return opened(file).path;
    }();
    return answer<void>(SEAM_CALL(sync), path, not_found(), [&] {
        log("sync " + path, {});
        return platform::Status{};
    });
}

platform::Status MemoryFileSystem::close_checked(platform::File& file) {
    // A file without a handle, such as a directory's, has no entry in open_, and opened would take
    // it for a bug.
    if (file.handle() == platform::File::NO_HANDLE) {
        return {};
    }
    const std::lock_guard<std::mutex> hold(mutex_);
    // Called for its check alone, ahead of release(), while the file still has its handle.
    static_cast<void>(opened(file));
    // If the file has no name left and is not open elsewhere, this drops the last hold on its
    // node, and the bytes go with it.
    open_.erase(file.release());
    return {};
}

platform::FileIdentity MemoryFileSystem::identity_of(const Node& node) {
    platform::FileIdentity identity;
    // One device for every file, mounts or not, so the inode alone tells files apart;
    // on_one_device goes by other_devices_ instead.
    identity.device = 1;
    identity.inode = node.inode;
    identity.size = node.bytes.size();
    // Ticks of clock_, not seconds of now_, so that two changes in a row differ. A first file
    // created has 2 and 2, a write makes it 3 and 3, and a link then leaves modified at 3 and
    // makes changed 4.
    identity.modified_seconds = node.modified;
    identity.changed_seconds = node.changed;
    return identity;
}

platform::Result<platform::FileIdentity> MemoryFileSystem::identity(const platform::File& file) {
    const std::lock_guard<std::mutex> hold(mutex_);
    // Counted here because identity does not go through answer, and so takes no answers;
    // name_count does the same.
    count(SEAM_CALL(identity));
    return identity_of(*opened(file).node);
}

std::uint32_t MemoryFileSystem::name_count(const platform::File& file) {
    const std::lock_guard<std::mutex> hold(mutex_);
    count(SEAM_CALL(name_count));
    return static_cast<std::uint32_t>(opened(file).node->links);
}

platform::Result<platform::Replaced> MemoryFileSystem::replace_file(const char* from,
                                                                    const char* to) {
    const std::string source = plain(from);
    const std::string target = plain(to);
    const std::lock_guard<std::mutex> hold(mutex_);
    // Answers are taken here and not by answer, as a replace can also stop between its steps or
    // fail only in the sync after them. They are looked up by the target's name.
    std::optional<Answer> given;
    const auto found = answers_.find({SEAM_CALL(replace_file).method, target});
    if (found != answers_.end() && !found->second.empty()) {
        given = found->second.front();
        found->second.erase(found->second.begin());
    }
    if (given && given->kind == Answer::Kind::failure) {
        log("replace " + source + " " + target, given->error);
        return given->error;
    }
    const auto moved = entries_.find(source);
    // Checked before the target is touched, so a replace whose source is missing or a folder
    // leaves the old file in place.
    if (moved == entries_.end() || moved->second.kind != Kind::file) {
        log("replace " + source + " " + target, not_found());
        return not_found();
    }
    const auto old = entries_.find(target);
    if (old != entries_.end()) {
        // The old file loses one name, not its node: with a second hard link its count goes from 2
        // to 1, and that link and any open file keep the old bytes.
        --old->second.node->links;
        entries_.erase(old);
    }
    // The target's name is gone by now and the source still has its own, which the two lines
    // logged tell: a removal, then a replace that failed.
    if (given && given->kind == Answer::Kind::first_step_only) {
        log("remove " + target, {});
        log("replace " + source + " " + target, given->error);
        return given->error;
    }
    // Only `changed` moves on: a rename leaves the contents as they were, so `modified` and the
    // written time stay.
    moved->second.node->changed = ++clock_;
    // Erasing the target and entering it anew leaves `moved` valid, as std::map only invalidates
    // iterators to what is erased.
    entries_[target] = moved->second;
    entries_.erase(source);
    log("replace " + source + " " + target, {});
    if (given && given->kind == Answer::Kind::not_durable) {
        // The replace itself succeeded and is logged so; the error travels inside the result, as
        // the status of the sync.
        return platform::Replaced{platform::Status{given->error}};
    }
    // A failure_after_doing_it comes here: the names have changed and the log says so, but the
    // caller is told of an error.
    if (given) {
        return given->error;
    }
    return platform::Replaced{platform::Status{}};
}

platform::Status MemoryFileSystem::remove_file(const char* name) {
    const std::string path = plain(name);
    return answer<void>(SEAM_CALL(remove_file), path, platform::Status{},
                        [&]() -> platform::Status {
                            const auto found = entries_.find(path);
                            if (found == entries_.end()) {
                                // A name nothing has counts as removed, with no line in changes().
                                return {};
                            }
                            if (found->second.kind != Kind::file) {
                                return system_error(Condition::is_a_directory);
                            }
                            // The node is reached through the entry, so it is updated before erase
                            // makes `found` invalid. Other links and open files then see the lower
                            // count.
                            --found->second.node->links;
                            found->second.node->changed = ++clock_;
                            entries_.erase(found);
                            log("remove " + path, {});
                            return {};
                        });
}

bool MemoryFileSystem::name_taken(const char* name) {
    // Files and folders both take a name. Not counted, and no answer is looked for.
    const std::lock_guard<std::mutex> hold(mutex_);
    return kind_of(plain(name)).has_value();
}

platform::Result<platform::Linked> MemoryFileSystem::link_file(const char* existing,
                                                               const char* name) {
    const std::string source = plain(existing);
    const std::string target = plain(name);
    return answer<platform::Linked>(
        SEAM_CALL(link_file), target, platform::Linked::unsupported,
        [&]() -> platform::Result<platform::Linked> {
            const auto found = entries_.find(source);
            if (found == entries_.end() || found->second.kind != Kind::file) {
                return not_found();
            }
            // A link replaces nothing, neither a file nor a folder.
            if (kind_of(target)) {
                return system_error(Condition::already_exists);
            }
            // Both names share one node from here on: the count goes from 1 to 2, and bytes
            // written through either are read through both.
            ++found->second.node->links;
            found->second.node->changed = ++clock_;
            entries_[target] = found->second;
            log("link " + source + " " + target, {});
            return platform::Linked::linked;
        });
}

platform::Result<std::chrono::system_clock::time_point> MemoryFileSystem::modified_time(
    const char* name) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto found = entries_.find(plain(name));
    // A folder has no node and so no time to tell; it answers as a missing name does.
    if (found == entries_.end() || !found->second.node) {
        return not_found();
    }
    // The time set by set_now when the bytes were last written, not the ticks that identity gives;
    // links and renames leave it alone.
    return found->second.node->written;
}

std::chrono::system_clock::time_point MemoryFileSystem::now() {
    const std::lock_guard<std::mutex> hold(mutex_);
    // Time stands still until set_now is called, and starts at the clock's epoch.
    return now_;
}

platform::Result<platform::File> MemoryFileSystem::create_new(const char* name,
                                                              const platform::File*) {
    const std::string path = plain(name);
    return answer<platform::File>(SEAM_CALL(create_new), path, not_found(),
                                  [&]() -> platform::Result<platform::File> {
                                      // A folder takes the name as well, and nothing is opened or
                                      // logged then.
                                      if (kind_of(path)) {
                                          return system_error(Condition::already_exists);
                                      }
                                      entries_[path] = Entry{Kind::file, new_node({})};
                                      const std::intptr_t handle = next_handle_++;
                                      // The entry and the open file share the node just made, so
                                      // what is written through the handle is at once what
                                      // bytes_of reads.
                                      open_[handle] = Open{entries_[path].node, path, 0};
                                      log("create " + path, {});
                                      // `this` is the opener that opened compares when the file is
                                      // handed back.
                                      return platform::File(handle, this);
                                  });
}

// Files kept in memory have no modes, attributes or owners to keep.
std::optional<std::uint32_t> MemoryFileSystem::mode_asked(const platform::File&,
                                                          const platform::File&) {
    return std::nullopt;
}

std::optional<std::uint32_t> MemoryFileSystem::mode_of(const platform::File&) {
    return std::nullopt;
}

platform::ListRefusal MemoryFileSystem::replacement_refused(const platform::File&,
                                                            const std::string&) {
    return platform::ListRefusal::none;
}

platform::Status MemoryFileSystem::can_be_replaced(const char* name) {
    const std::lock_guard<std::mutex> hold(mutex_);
    // Only a folder is refused. A name nothing has passes, as there is nothing in the way of a new
    // file.
    if (kind_of(plain(name)) == Kind::folder) {
        return system_error(Condition::is_a_directory);
    }
    return {};
}

std::vector<platform::NotKept> MemoryFileSystem::copy_extended_attributes(const platform::File&,
                                                                          const platform::File&) {
    return {};
}

platform::OwnerKept MemoryFileSystem::copy_owner(const platform::File&, const platform::File&) {
    return {};
}

// No name kept in memory is a symbolic link.
platform::Result<std::string> MemoryFileSystem::replaced_path(const char* name) {
    // The path comes back in the form of the keys, "a.txt" for "./a.txt", whether or not anything
    // has the name.
    return plain(name);
}
