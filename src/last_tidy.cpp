// SPDX-License-Identifier: MIT
#include "last_tidy.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "arguments.h"
#include "buffered_io.h"
#include "file_copies.h"
#include "file_removals.h"
#include "files.h"
#include "folders.h"
#include "internal_error.h"
#include "list_backup.h"
#include "list_reader.h"
#include "list_undo.h"
#include "locks.h"
#include "messages.h"
#include "name_escapes.h"
#include "system_error.h"
#include "video_check.h"

namespace {

constexpr std::string_view RECORD_HEADER = "qxtidy record 1";
constexpr std::string_view RECORD_END = "end";

std::string identity_line(const platform::FileIdentity& identity) {
    return std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " +
           std::to_string(identity.inode_high);
}

std::optional<platform::FileIdentity> parse_identity(const std::string& text) {
    platform::FileIdentity identity;
    std::size_t first = 0;
    std::size_t second = 0;
    try {
        identity.device = std::stoull(text, &first);
        identity.inode = std::stoull(text.substr(first), &second);
        identity.inode_high = std::stoull(text.substr(first + second));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return identity;
}

// The old list's content and a tidy's file of line numbers are written
// with the rest, the new list's content added after the end once the new
// list is on the disk: a record of an earlier version has none of them,
// and ends where the old list's content would be.
constexpr std::string_view OLD_CONTENT_KEY = "old-content";
constexpr std::string_view NEW_CONTENT_KEY = "new-content";
constexpr std::string_view LINE_FILE_KEY = "line-name";

std::string record_text(const TidyRecord& record) {
    std::string text(RECORD_HEADER);
    text += "\nlist " + record.list + "\nold " + identity_line(record.old_list) + "\nnew " +
            identity_line(record.new_list) + "\nnew-name " + record.new_list_name +
            "\nbackup-name " + record.backup_scratch + "\nheld " + record.held + "\n";
    if (record.old_content) {
        text += std::string(OLD_CONTENT_KEY) + " " + content_text(*record.old_content) + "\n";
    }
    if (!record.line_file.empty()) {
        text += std::string(LINE_FILE_KEY) + " " + record.line_file + "\n";
    }
    return text + std::string(RECORD_END) + "\n";
}

// One line without its LF; `whole`, where given, says whether an LF ended
// it (a line cut short by a killed write has none).
std::string read_line(ByteReader& file, bool* whole = nullptr) {
    std::string line;
    int byte = file.get();
    for (; byte != END_OF_FILE && byte != '\n'; byte = file.get()) {
        line.push_back(static_cast<char>(byte));
    }
    if (whole) {
        *whole = byte == '\n';
    }
    return line;
}

// The content in `line` when it is the whole line of `key`.
std::optional<FileContent> content_in(const std::string& line, std::string_view key) {
    if (line.size() < key.size() + 1 || line.compare(0, key.size(), key) != 0 ||
        line[key.size()] != ' ') {
        return std::nullopt;
    }
    return parse_content(line.substr(key.size() + 1));
}

// The value of the line `key`, which must come next.
std::optional<std::string> field(ByteReader& file, std::string_view key) {
    std::string line = read_line(file);
    if (line.size() < key.size() + 1 || line.compare(0, key.size(), key) != 0 ||
        line[key.size()] != ' ') {
        return std::nullopt;
    }
    return line.substr(key.size() + 1);
}

enum class RecordState { none, incomplete, readable };

RecordState read_record(platform::FileSystem& disk, TidyRecord& record) {
    platform::Result<platform::File> file = disk.open_for_reading(TIDY_RECORD_NAME);
    if (!file) {
        const platform::SystemError error = file.error();
        if (platform::is_not_there(error)) {
            return RecordState::none;
        }
        report_failure_and_stop({MSG_RECORD_UNREADABLE}, TIDY_RECORD_NAME, error);
    }
    ByteReader text(disk, std::move(*file), TIDY_RECORD_NAME, false);
    if (read_line(text) != RECORD_HEADER) {
        return RecordState::incomplete;
    }
    std::optional<std::string> list = field(text, "list");
    std::optional<std::string> old_list = field(text, "old");
    std::optional<std::string> new_list = field(text, "new");
    std::optional<std::string> new_name = field(text, "new-name");
    std::optional<std::string> backup = field(text, "backup-name");
    std::optional<std::string> held = field(text, "held");
    std::optional<platform::FileIdentity> old_identity =
        old_list ? parse_identity(*old_list) : std::nullopt;
    std::optional<platform::FileIdentity> new_identity =
        new_list ? parse_identity(*new_list) : std::nullopt;
    std::string line = read_line(text);
    const std::optional<FileContent> old_content = content_in(line, OLD_CONTENT_KEY);
    if (old_content) {
        line = read_line(text);
    }
    std::string line_file;
    if (line.starts_with(LINE_FILE_KEY) && line.size() > LINE_FILE_KEY.size() &&
        line[LINE_FILE_KEY.size()] == ' ') {
        line_file = line.substr(LINE_FILE_KEY.size() + 1);
        line = read_line(text);
    }
    // Written and synced before anything it names was made: a record cut
    // short names nothing that is there.
    if (!list || !old_identity || !new_identity || !new_name || !backup || !held ||
        line != RECORD_END) {
        return RecordState::incomplete;
    }
    record = {*list, *old_identity, *new_identity, *new_name, *backup,
              *held, old_content,   std::nullopt,  line_file};
    // Only whole: a line cut short is a new list not yet committed.
    bool whole = false;
    line = read_line(text, &whole);
    if (old_content && whole) {
        record.new_content = content_in(line, NEW_CONTENT_KEY);
    }
    return RecordState::readable;
}

// The names in `folder` that are not of the kind `left_out`: files, where
// folders are left out, or folders. A name of unknown kind is taken for
// either: a move or a removal of the wrong kind fails and changes nothing.
// Nothing when the folder could not be listed to its end.
std::optional<std::vector<std::string>> names_in(platform::FileSystem& disk,
                                                 const platform::Directory& folder,
                                                 platform::NameKind left_out) {
    std::vector<std::string> names;
    const platform::Status listed =
        disk.list_names(folder, [&](std::string_view name, platform::NameKind kind) {
            if (kind != left_out && !name.empty()) {
                names.emplace_back(name);
            }
        });
    return listed ? std::optional(std::move(names)) : std::nullopt;
}

std::optional<std::vector<std::string>> files_in(platform::FileSystem& disk,
                                                 const platform::Directory& folder) {
    return names_in(disk, folder, platform::NameKind::directory);
}

std::optional<std::vector<std::string>> folders_in(platform::FileSystem& disk,
                                                   const platform::Directory& folder) {
    return names_in(disk, folder, platform::NameKind::not_a_directory);
}

std::string shown_in(const platform::Directory& folder, const std::string& name) {
    return platform::argument_in_cp932(folder.path() + "/" + name);
}

// Opens the holding folder `name` in `parent` (pic, or pic's
// HOLDING_FOLDER) to move thumbnails into or out of it. It is first given
// the group bits of `parent`, as one just made is, or one an earlier
// version made for its maker alone: every member of a group that shares
// the collection can then undo and tidy. One this user cannot open, or
// another user's that lacks them, is named with how its owner shares it.
platform::Result<platform::Directory> open_holding_folder(platform::FileSystem& disk,
                                                          const platform::Directory& parent,
                                                          const std::string& name) {
    platform::Result<platform::Directory> folder = disk.open_directory_in(parent, name);
    const bool refused = platform::folders_share_by_mode && !folder &&
                         folder.error().code == platform::access_denied.code;
    const platform::Result<platform::Sharing> sharing =
        folder ? disk.share_like_parent(parent, *folder) : platform::Sharing::shared;
    if (refused || (sharing && *sharing == platform::Sharing::not_shared)) {
        const std::string shown = shown_in(parent, name);
        print(MSG_HOLD_NOT_SHARED, shown, shown);
    }
    return folder;
}

// As many as the entry pass has workers: a tidy that held many thumbnails
// on a share deletes them in about the time its moves took.
constexpr std::size_t DELETING_THREADS = 16;

// Deletes a holding folder of an earlier tidy, the thumbnails in it first.
void delete_holding_folder(platform::FileSystem& disk, const platform::Directory& root,
                           const std::string& name) {
    {
        const platform::Result<platform::Directory> folder = open_holding_folder(disk, root, name);
        if (!folder) {
            if (!platform::is_not_there(folder.error())) {
                print(MSG_HOLD_NOT_DELETED, shown_in(root, name));
                print_reason({name, folder.error()});
            }
            return;
        }
        const std::optional<std::vector<std::string>> listed = files_in(disk, *folder);
        if (!listed) {
            print(MSG_HOLD_NOT_DELETED, shown_in(root, name));
        }
        const std::vector<std::string> held = listed.value_or(std::vector<std::string>());
        for (const FailedRemoval& failed : remove_files_in(disk, *folder, held, DELETING_THREADS)) {
            print(MSG_HELD_NOT_DELETED, shown_in(*folder, held[failed.index]));
            print_reason({held[failed.index], failed.reason});
        }
    }
    // Closed first: Windows removes no folder held open. One that still
    // holds something stays, for the next tidy.
    static_cast<void>(disk.remove_directory_in(root, name));
}

// Step 8: every holding folder but the one of the tidy just committed and
// those `kept`, in `open_pic` or else in pic opened here.
void delete_earlier_held(platform::FileSystem& disk, const std::string& held,
                         const std::vector<std::string>& kept,
                         const platform::Directory* open_pic) {
    std::optional<platform::Directory> pic;
    if (!open_pic) {
        pic = platform::opened(disk.open_directory(PIC_DIRECTORY));
        open_pic = pic ? &*pic : nullptr;
    }
    if (!open_pic) {
        return;
    }
    const platform::Result<platform::Directory> root =
        open_holding_folder(disk, *open_pic, HOLDING_FOLDER);
    if (!root) {
        if (!platform::is_not_there(root.error())) {
            print(MSG_HOLD_NOT_DELETED, shown_in(*open_pic, HOLDING_FOLDER));
            print_reason({HOLDING_FOLDER, root.error()});
        }
        return;
    }
    const std::optional<std::vector<std::string>> earlier = folders_in(disk, *root);
    if (!earlier) {
        print(MSG_HOLD_NOT_DELETED, root->path());
    }
    for (const std::string& name : earlier.value_or(std::vector<std::string>())) {
        if (name != held && std::find(kept.begin(), kept.end(), name) == kept.end()) {
            delete_holding_folder(disk, *root, name);
        }
    }
}

// Moves what the holding folder `name` holds back into pic, says how many,
// and removes the holding folders once nothing is left in them. False when
// some stay.
bool put_back(platform::FileSystem& disk, ThumbnailMoves& moves, const platform::Directory& pic,
              const std::string& name) {
    const BroughtBack result = bring_back(disk, moves, pic, name);
    if (result.back > 0) {
        print(MSG_THUMBNAILS_PUT_BACK, result.back);
    }
    if (!result.complete()) {
        return false;
    }
    // Only when no earlier tidy holds anything either.
    static_cast<void>(disk.remove_directory_in(pic, HOLDING_FOLDER));
    return true;
}

// The killed tidy's line numbers, which only its own run needs.
void remove_line_file(platform::FileSystem& disk, const TidyRecord& record) {
    if (!record.line_file.empty()) {
        static_cast<void>(disk.remove_file(record.line_file.c_str()));
    }
}

// The thumbnails the record's tidy held, back into pic. False when some
// stay.
bool put_held_back(platform::FileSystem& disk, const TidyRecord& record) {
    if (record.held.empty()) {
        return true;
    }
    const platform::Result<platform::Directory> pic = disk.open_directory(PIC_DIRECTORY);
    ThumbnailMoves moves(disk);
    return pic ? put_back(disk, moves, *pic, record.held) : platform::is_not_there(pic.error());
}

// Before the commit: the list is still the old one, so what the replacement
// made goes, and the thumbnails go back into pic. False when some stay.
bool roll_back(platform::FileSystem& disk, const TidyRecord& record) {
    if (!put_held_back(disk, record)) {
        return false;
    }
    static_cast<void>(disk.remove_file(record.new_list_name.c_str()));
    static_cast<void>(disk.remove_file(record.backup_scratch.c_str()));
    remove_line_file(disk, record);
    return true;
}

platform::Status write_synced(platform::FileSystem& disk, const platform::File& file,
                              const std::string& text) {
    const platform::Status written = disk.write_all(file, text.data(), text.size());
    return written ? disk.sync(file) : written;
}

}  // namespace

platform::File write_tidy_record(platform::FileSystem& disk, const TidyRecord& record) {
    // One field a line: a path that holds a line end could not be read back.
    for (const std::string* path :
         {&record.list, &record.new_list_name, &record.backup_scratch, &record.line_file}) {
        if (path->find('\n') != std::string::npos) {
            report_failure_and_stop({MSG_CREATE_FAILED, MSG_SOME_ERROR}, TIDY_RECORD_NAME);
        }
    }
    // Made only where nothing has its name, under the lock: a record that
    // is there is a killed run's, which recovery has dealt with or kept.
    platform::Result<platform::File> file = disk.create_new(TIDY_RECORD_NAME, nullptr);
    if (!file) {
        report_failure_and_stop({MSG_CREATE_FAILED, MSG_SOME_ERROR}, TIDY_RECORD_NAME,
                                file.error());
    }
    platform::Status written = write_synced(disk, *file, record_text(record));
    if (written) {
        // Its name must be on the disk before anything it names is.
        const platform::Result<platform::Directory> here = disk.open_directory(".");
        written = here ? disk.sync_directory(*here) : platform::Status(here.error());
    }
    if (!written) {
        // Closed first: Windows removes no file held open.
        static_cast<void>(disk.close_checked(*file));
        static_cast<void>(disk.remove_file(TIDY_RECORD_NAME));
        report_failure_and_stop({MSG_WRITE_FAILED, MSG_SOME_ERROR}, TIDY_RECORD_NAME,
                                written.error());
    }
    return std::move(*file);
}

void record_new_list(platform::FileSystem& disk, platform::File file, const FileContent& content) {
    platform::Status written =
        write_synced(disk, file, std::string(NEW_CONTENT_KEY) + " " + content_text(content) + "\n");
    const platform::Status closed = disk.close_checked(file);
    if (!written || !closed) {
        report_failure_and_stop({MSG_WRITE_FAILED, MSG_SOME_ERROR}, TIDY_RECORD_NAME,
                                written ? closed.error() : written.error());
    }
}

void remove_tidy_record(platform::FileSystem& disk) {
    if (!disk.remove_file(TIDY_RECORD_NAME)) {
        print(MSG_TEMPORARY_LEFT, TIDY_RECORD_NAME);
    }
}

std::string new_holding_name() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    const std::tm* parts = std::gmtime(&now);
    if (parts) {
        utc = *parts;
    }
    char stamp[32];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    return std::string(stamp, length) + "-" + std::to_string(platform::process_number());
}

HeldThumbnails::HeldThumbnails(platform::FileSystem& disk, const platform::Directory& pic,
                               const std::string& name)
    : disk_(disk), pic_(pic), name_(name), moves_(disk) {
    const std::string shown = pic.path() + "/" + HOLDING_FOLDER + "/" + name;
    const platform::Result<platform::Made> made_root =
        disk.make_directory_in(pic, HOLDING_FOLDER, true);
    if (!made_root) {
        report_failure_and_stop({MSG_HOLDING_FAILED}, shown, made_root.error());
    }
    const platform::Result<platform::Directory> root =
        open_holding_folder(disk, pic, HOLDING_FOLDER);
    if (!root) {
        report_failure_and_stop({MSG_HOLDING_FAILED}, shown, root.error());
    }
    // A folder just made holds no earlier tidy's.
    if (*made_root == platform::Made::exists) {
        list_earlier(*root);
    }
    // A folder of this tidy's name that is there already is no folder of
    // this tidy's.
    const platform::Result<platform::Made> made = disk.make_directory_in(*root, name, false);
    if (!made || *made != platform::Made::made) {
        report_failure_and_stop({MSG_HOLDING_FAILED}, shown,
                                made ? platform::name_exists : made.error());
    }
    {
        platform::Result<platform::Directory> folder = open_holding_folder(disk, *root, name);
        if (!folder) {
            report_failure_and_stop({MSG_HOLDING_FAILED}, shown, folder.error());
        }
        if (disk.on_one_device(pic, *folder)) {
            folder_ = std::move(*folder);
            return;
        }
    }
    // Closed first: Windows removes no folder held open.
    static_cast<void>(disk.remove_directory_in(*root, name));
    report_failure_and_stop({MSG_HOLDING_ELSEWHERE}, shown);
}

void HeldThumbnails::list_earlier(const platform::Directory& root) {
    std::vector<std::string> names = folders_in(disk_, root).value_or(std::vector<std::string>());
    // Newest first: a name two earlier tidies hold is carried from the
    // last one.
    std::sort(names.rbegin(), names.rend());
    const NameEscapes escapes = name_escapes_of(disk_, pic_);
    for (std::string& name : names) {
        platform::Result<platform::Directory> folder = open_holding_folder(disk_, root, name);
        if (!folder) {
            // What could not be looked into could not be carried either.
            if (!platform::is_not_there(folder.error())) {
                print(MSG_HOLD_NOT_DELETED, shown_in(root, name));
                print_reason({name, folder.error()});
                unopened_.push_back(std::move(name));
            }
            continue;
        }
        earlier_.push_back(
            std::make_unique<EarlierHold>(disk_, std::move(name), std::move(*folder), escapes));
        if (!earlier_.back()->names.complete()) {
            print(MSG_HOLD_NOT_DELETED, shown_in(root, earlier_.back()->name));
            earlier_.back()->keep = true;
        }
    }
}

const platform::Directory& HeldThumbnails::folder() const {
    if (!folder_) {
        QXTIDY_BUG("a holding folder asked for after it was rolled back");
    }
    return *folder_;
}

platform::Result<platform::Moved> HeldThumbnails::take_in(const std::string& name,
                                                          bool listed_as_file) {
    // A name tried once is not tried again: a failed move has named its
    // thumbnail already, and a file is counted once.
    if (!placed_.claim(name)) {
        return platform::Moved::not_there;
    }
    const platform::Result<platform::Moved> moved =
        moves_.move_into_own(pic_, name, folder(), listed_as_file);
    if (moved && *moved == platform::Moved::not_there) {
        placed_.give_up(name);
    }
    return moved;
}

platform::Result<platform::Moved> HeldThumbnails::carry_in(EarlierHold& from,
                                                           const std::string& name) {
    // Placed already, from pic or from a later tidy's folder.
    if (!placed_.claim(name)) {
        return platform::Moved::not_there;
    }
    const platform::Result<platform::Moved> moved =
        moves_.move_keeping(from.folder, name, folder(), from.names.lists_as_file(name));
    if (moved && *moved == platform::Moved::not_there) {
        placed_.give_up(name);
    } else if (moved && *moved == platform::Moved::moved) {
        from.carried_from = true;
    } else if (!moved || *moved == platform::Moved::name_taken) {
        from.keep = true;
    }
    return moved;
}

platform::Status HeldThumbnails::make_durable() {
    platform::Status synced = disk_.sync_directory(folder());
    for (const std::unique_ptr<EarlierHold>& hold : earlier_) {
        if (synced && hold->carried_from) {
            synced = disk_.sync_directory(hold->folder);
        }
    }
    return synced ? disk_.sync_directory(pic_) : synced;
}

std::vector<std::string> HeldThumbnails::let_go_of_earlier() {
    std::vector<std::string> kept = std::move(unopened_);
    for (const std::unique_ptr<EarlierHold>& hold : earlier_) {
        if (hold->keep) {
            kept.push_back(hold->name);
        }
    }
    earlier_.clear();
    return kept;
}

bool HeldThumbnails::roll_back() {
    // Closed first: Windows removes no folder held open.
    folder_.reset();
    return put_back(disk_, moves_, pic_, name_);
}

BroughtBack bring_back(platform::FileSystem& disk, ThumbnailMoves& moves,
                       const platform::Directory& pic, const std::string& name) {
    BroughtBack result;
    const platform::Result<platform::Directory> root =
        open_holding_folder(disk, pic, HOLDING_FOLDER);
    platform::Result<platform::Directory> opened =
        root ? open_holding_folder(disk, *root, name) : root.error();
    if (!opened) {
        result.unreadable = !platform::is_not_there(opened.error());
        if (result.unreadable) {
            result.reason = opened.error();
        }
        return result;
    }
    std::optional<platform::Directory> folder = std::move(*opened);
    const std::optional<std::vector<std::string>> held = files_in(disk, *folder);
    // What could not be listed stays held, with the record that names it.
    result.unreadable = !held;
    for (const std::string& thumbnail : held.value_or(std::vector<std::string>())) {
        const platform::Result<platform::Moved> moved =
            moves.move_keeping(*folder, thumbnail, pic, false);
        if (moved && *moved == platform::Moved::moved) {
            ++result.back;
        } else if (!moved || *moved == platform::Moved::name_taken) {
            ++result.kept;
            print(MSG_THUMBNAIL_STAYS_HELD, shown_in(*folder, thumbnail));
            if (!moved) {
                print_reason({thumbnail, moved.error()});
            }
        }
    }
    // Closed first: Windows removes no folder held open.
    folder.reset();
    if (result.complete()) {
        static_cast<void>(disk.remove_directory_in(*root, name));
    }
    return result;
}

platform::Result<std::optional<std::string>> last_holding_folder(platform::FileSystem& disk,
                                                                 const platform::Directory& pic) {
    const platform::Result<platform::Directory> root =
        open_holding_folder(disk, pic, HOLDING_FOLDER);
    if (!root) {
        if (platform::is_not_there(root.error())) {
            return std::optional<std::string>();
        }
        return root.error();
    }
    const std::optional<std::vector<std::string>> names = folders_in(disk, *root);
    if (!names) {
        return platform::SystemError{};
    }
    if (names->empty()) {
        return std::optional<std::string>();
    }
    return std::optional(*std::max_element(names->begin(), names->end()));
}

std::int32_t count_held(platform::FileSystem& disk, const platform::Directory& pic,
                        const std::string& name, bool report_each) {
    const platform::Result<platform::Directory> root = disk.open_directory_in(pic, HOLDING_FOLDER);
    const platform::Result<platform::Directory> folder =
        root ? disk.open_directory_in(*root, name) : root.error();
    if (!folder) {
        return 0;
    }
    std::int32_t count = 0;
    for (const std::string& thumbnail :
         files_in(disk, *folder).value_or(std::vector<std::string>())) {
        if (report_each) {
            print(MSG_DRY_RUN_THUMBNAIL_BACK, platform::argument_in_cp932(thumbnail));
        }
        ++count;
    }
    return count;
}

void complete_replacement(platform::FileSystem& disk, const TidyRecord& record, bool scratch_made,
                          const platform::Directory* pic, const std::vector<std::string>& kept) {
    platform::Status durable;
    if (scratch_made || disk.name_taken(record.backup_scratch.c_str())) {
        durable = keep_backup(disk, record.list, record.backup_scratch);
    }
    if (!record.held.empty()) {
        delete_earlier_held(disk, record.held, kept, pic);
    }
    remove_tidy_record(disk);
    if (!durable) {
        report_failure_and_stop({MSG_SYNC_FAILED, MSG_SOME_ERROR}, backup_of(record.list),
                                durable.error());
    }
}

namespace {

// Whether every line of the file `part` is a line of the file `whole`, in
// order.
bool lines_within(platform::FileSystem& disk, const std::string& part, const std::string& whole) {
    platform::Result<platform::File> part_file = disk.open_for_reading(part.c_str());
    platform::Result<platform::File> whole_file = disk.open_for_reading(whole.c_str());
    if (!part_file || !whole_file) {
        return false;
    }
    ByteReader part_lines(disk, std::move(*part_file), part, true);
    ByteReader whole_lines(disk, std::move(*whole_file), whole, true);
    return lines_to_restore(part_lines, whole_lines).has_value();
}

// A share that replaces a file in two steps (smbnetfs: the list removed,
// then the new one renamed) and stopped between them leaves nothing under
// the list's name, the new list whole under its scratch name and the old
// one under the backup's: the rename is done again. Nothing else removes
// the list while a run holds the lock, and the old list stays as the
// backup whatever the new one holds.
bool new_list_left_whole(platform::FileSystem& disk, const TidyRecord& record) {
    if (disk.name_taken(record.list.c_str()) || !disk.name_taken(record.backup_scratch.c_str())) {
        return false;
    }
    if (record.old_content) {
        // Without the new list's content the replacement was never made.
        const platform::Result<FileContent> left = content_of(disk, record.new_list_name.c_str());
        return record.new_content && left && *left == *record.new_content;
    }
    const platform::Result<platform::FileIdentity> new_list =
        disk.identity_at(record.new_list_name.c_str());
    if (!new_list) {
        return false;
    }
    // A record of an earlier version, on a share client mounted afresh that
    // numbers its files anew: the new list is known by its lines, those of
    // the old one less some (a tidy) or more (an undo), in order.
    const bool tidy = !record.held.empty();
    return new_list->same_file(record.new_list) ||
           (tidy ? lines_within(disk, record.new_list_name, record.backup_scratch)
                 : lines_within(disk, record.backup_scratch, record.new_list_name));
}

enum class ListState { new_list, old_list, left_out, other };

// What the list's name holds. Known by content where the record has it:
// each computer numbers a share's files itself. A record of an earlier
// version knows the lists by their numbers; on another computer its old
// list is still the one byte for byte like the backup's scratch, a link to
// it or a copy.
ListState list_state(platform::FileSystem& disk, const TidyRecord& record) {
    const platform::Result<FileContent> found = content_of(disk, record.list.c_str());
    if (!found && !platform::is_not_there(found.error())) {
        report_failure_and_stop({MSG_READ_FAILED, MSG_SOME_ERROR}, record.list, found.error());
    }
    if (record.old_content) {
        if (found && record.new_content && *found == *record.new_content) {
            return ListState::new_list;
        }
        if (found && *found == *record.old_content) {
            return ListState::old_list;
        }
    } else {
        const platform::Result<platform::FileIdentity> list = disk.identity_at(record.list.c_str());
        if (list && list->same_file(record.new_list)) {
            return ListState::new_list;
        }
        const platform::Result<FileContent> old_list =
            content_of(disk, record.backup_scratch.c_str());
        if (list &&
            (list->same_file(record.old_list) || (found && old_list && *found == *old_list))) {
            return ListState::old_list;
        }
    }
    return new_list_left_whole(disk, record) ? ListState::left_out : ListState::other;
}

void say_where_the_lists_are(platform::FileSystem& disk, const TidyRecord& record) {
    for (const std::string* path : {&record.backup_scratch, &record.new_list_name}) {
        if (disk.name_taken(path->c_str())) {
            print(path == &record.backup_scratch ? MSG_OLD_LIST_AT : MSG_NEW_LIST_AT,
                  platform::argument_in_cp932(*path));
        }
    }
}

// The list is neither of the record's (another program put its own there,
// or it went with one of them): the thumbnails go back into pic, as
// before the tidy, both lists stay where they are, and the record goes
// under a name of its own, kept for the user, so that the next run is not
// stopped by it again.
[[noreturn]] void set_record_aside(platform::FileSystem& disk, const TidyRecord& record) {
    print(MSG_RECORD_UNCLEAR);
    if (!put_held_back(disk, record)) {
        report_failure_and_stop({MSG_RECORD_NOT_ROLLED_BACK});
    }
    say_where_the_lists_are(disk, record);
    const std::string aside = "tmp_tidy." + new_holding_name() + ".txt";
    if (disk.name_taken(aside.c_str()) ||
        !disk.replace_file(TIDY_RECORD_NAME, aside.c_str()).ok()) {
        report_failure_and_stop({MSG_RECORD_KEPT}, TIDY_RECORD_NAME);
    }
    report_failure_and_stop({MSG_RECORD_SET_ASIDE}, aside);
}

}  // namespace

bool record_names_files(platform::FileSystem& disk) {
    TidyRecord record;
    return read_record(disk, record) == RecordState::readable;
}

bool recover_interrupted_run(platform::FileSystem& disk, bool dry_run) {
    TidyRecord record;
    const RecordState state = read_record(disk, record);
    if (state == RecordState::none) {
        return false;
    }
    if (dry_run) {
        print(MSG_RECORD_PENDING);
        // With no list there is nothing more a dry run can look at.
        if (state == RecordState::readable && new_list_left_whole(disk, record)) {
            report_failure_and_stop({MSG_DRY_RUN_LIST_LEFT_OUT}, record.new_list_name);
        }
        return false;
    }
    if (state == RecordState::incomplete) {
        remove_tidy_record(disk);
        return true;
    }
    switch (list_state(disk, record)) {
        case ListState::new_list:
            break;
        case ListState::old_list:
            if (!roll_back(disk, record)) {
                report_failure_and_stop({MSG_RECORD_NOT_ROLLED_BACK});
            }
            remove_tidy_record(disk);
            print(MSG_RECORD_ROLLED_BACK);
            return true;
        case ListState::left_out:
            if (const platform::Result<platform::Replaced> renamed =
                    disk.replace_file(record.new_list_name.c_str(), record.list.c_str());
                !renamed) {
                say_where_the_lists_are(disk, record);
                print(MSG_REPLACE_FAILED_AGAIN);
                print_reason({LIST_FILE_NAME, renamed.error()});
                report_failure_and_stop({MSG_RECORD_KEPT}, TIDY_RECORD_NAME);
            }
            break;
        case ListState::other:
            set_record_aside(disk, record);
    }
    remove_line_file(disk, record);
    complete_replacement(disk, record, false, nullptr);
    print(MSG_RECORD_COMPLETED);
    return true;
}
