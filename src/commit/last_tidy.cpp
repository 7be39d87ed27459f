// SPDX-License-Identifier: MIT
#include "last_tidy.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <limits>
#include <vector>

#include "arguments.h"
#include "backup.h"
#include "buffered_io.h"
#include "file_copies.h"
#include "file_names.h"
#include "file_removals.h"
#include "files.h"
#include "folders.h"
#include "internal_error.h"
#include "list_reader.h"
#include "locks.h"
#include "messages.h"
#include "movie_listing.h"
#include "name_escapes.h"
#include "record.h"
#include "restored_lines.h"
#include "system_error.h"
#include "thumbnail_names.h"

namespace {

constexpr std::string_view RECORD_TITLE = "qxtidy record";
// 1: 1.3.0's, whose fields come in one order and which has no kind: a
// record that names no hold is an undo's.
constexpr int RECORD_VERSION = 2;
constexpr std::string_view LAST_TIDY_TITLE = "qxtidy last tidy";
constexpr int LAST_TIDY_VERSION = 1;

std::string identity_text(const platform::FileIdentity& identity) {
    return std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " +
           std::to_string(identity.inode_high);
}

std::optional<platform::FileIdentity> parse_identity(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    platform::FileIdentity identity;
    std::size_t first = 0;
    std::size_t second = 0;
    try {
        identity.device = std::stoull(*text, &first);
        identity.inode = std::stoull(text->substr(first), &second);
        identity.inode_high = std::stoull(text->substr(first + second));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return identity;
}

// The old list's content and a tidy's file of line numbers are written
// with the rest; the new list's content is added after the record's end
// once the new list is on the disk, so that a record without it names a
// new list not yet committed. A record of 1.3.0 has none of them.
constexpr std::string_view OLD_CONTENT_KEY = "old-content";
constexpr std::string_view NEW_CONTENT_KEY = "new-content";
constexpr std::string_view LINE_FILE_KEY = "line-name";

constexpr std::string_view kind_text(ReplacementKind kind) {
    return kind == ReplacementKind::tidy ? "tidy" : "undo";
}

// The record's fields; nothing where a path holds a line end, which could
// not be read back.
std::optional<RecordFields> fields_of(const TidyRecord& record) {
    RecordFields fields;
    fields.add("kind", std::string(kind_text(record.kind)));
    const bool whole =
        fields.add("list", record.list) && fields.add("old", identity_text(record.old_list)) &&
        fields.add("new", identity_text(record.new_list)) &&
        fields.add("new-name", record.new_list_name) &&
        fields.add("backup-name", record.backup_scratch) && fields.add("held", record.held) &&
        fields.add(std::string(LINE_FILE_KEY), record.line_file);
    if (record.old_content) {
        fields.add(std::string(OLD_CONTENT_KEY), content_text(*record.old_content));
    }
    return whole ? std::optional(std::move(fields)) : std::nullopt;
}

std::optional<ReplacementKind> kind_in(const ParsedRecord& parsed) {
    if (parsed.version < RECORD_VERSION) {
        const std::optional<std::string> held = parsed.fields.text("held");
        return held && !held->empty() ? ReplacementKind::tidy : ReplacementKind::undo;
    }
    const std::optional<std::string> kind = parsed.fields.text("kind");
    for (ReplacementKind known : {ReplacementKind::tidy, ReplacementKind::undo}) {
        if (kind == kind_text(known)) {
            return known;
        }
    }
    return std::nullopt;
}

// A hold's name as a record gives it: one folder directly inside
// HOLDING_FOLDER. The records lie in the user's folders, and a name that
// leads elsewhere would have a tidy delete what is there.
bool is_hold_name(std::string_view name) {
    return !name.empty() && name != "." && is_plain_name(name) && !is_refused_name(name);
}

std::vector<std::string> hold_names(std::vector<std::string> names) {
    std::erase_if(names, [](const std::string& name) { return !is_hold_name(name); });
    return names;
}

std::optional<TidyRecord> record_of(const ParsedRecord& parsed) {
    const RecordFields& fields = parsed.fields;
    const std::optional<ReplacementKind> kind = kind_in(parsed);
    const std::optional<std::string> list = fields.text("list");
    const std::optional<platform::FileIdentity> old_list = parse_identity(fields.text("old"));
    const std::optional<platform::FileIdentity> new_list = parse_identity(fields.text("new"));
    const std::optional<std::string> new_name = fields.text("new-name");
    const std::optional<std::string> backup = fields.text("backup-name");
    const std::optional<std::string> held = fields.text("held");
    if (!kind || !list || !old_list || !new_list || !new_name || !backup || !held ||
        (!held->empty() && !is_hold_name(*held))) {
        return std::nullopt;
    }
    TidyRecord record{*kind, *list, *old_list, *new_list, *new_name, *backup, *held};
    const std::optional<std::string> old_content = fields.text(OLD_CONTENT_KEY);
    record.old_content = old_content ? parse_content(*old_content) : std::nullopt;
    const std::optional<std::string> new_content = fields.text(NEW_CONTENT_KEY);
    if (record.old_content && new_content) {
        record.new_content = parse_content(*new_content);
    }
    // Removed by a recovery: only ever a line-number file beside the record.
    const std::string line_file = fields.text(LINE_FILE_KEY).value_or(std::string());
    if (line_file.starts_with("tmp_line.") && is_plain_name(line_file)) {
        record.line_file = line_file;
    }
    return record;
}

// A record that is not whole names nothing: it was written and synced
// before anything it names was made.
RecordState read_record(platform::FileSystem& disk, TidyRecord& record) {
    const ReadRecord read = read_record_file(disk, TIDY_RECORD_NAME, RECORD_TITLE);
    if (read.state != RecordState::readable) {
        return read.state;
    }
    const std::optional<TidyRecord> known = record_of(read.record);
    if (!known) {
        return RecordState::cut_short;
    }
    record = *known;
    return RecordState::readable;
}

std::string last_tidy_path() {
    return held_path(LAST_TIDY_NAME);
}

constexpr std::string_view undo_text(LastTidy::Undo undo) {
    switch (undo) {
        case LastTidy::Undo::none:
            break;
        case LastTidy::Undo::bringing_back:
            return "bringing-back";
        case LastTidy::Undo::done:
            return "done";
    }
    return "none";
}

RecordFields fields_of(const LastTidy& last) {
    RecordFields fields;
    // Names this run made, or found as folders: none holds a line end.
    static_cast<void>(fields.add("held", last.held));
    fields.add("thumbnails", std::int64_t{last.thumbnails});
    static_cast<void>(fields.add("undo", std::string(undo_text(last.undo))));
    fields.add("missing", std::int64_t{last.missing});
    fields.add("back", std::int64_t{last.back});
    for (const std::string& name : last.returning) {
        static_cast<void>(fields.add("returning", name));
    }
    for (const std::string& name : last.released) {
        static_cast<void>(fields.add("released", name));
    }
    return fields;
}

std::int32_t count_in(const RecordFields& fields, std::string_view key) {
    const std::int64_t count = fields.number(key).value_or(0);
    return count < 0 || count > std::numeric_limits<std::int32_t>::max()
               ? 0
               : static_cast<std::int32_t>(count);
}

LastTidy last_tidy_of(const RecordFields& fields) {
    LastTidy last;
    last.held = fields.text("held").value_or(std::string());
    if (!last.held.empty() && !is_hold_name(last.held)) {
        return LastTidy{};
    }
    last.thumbnails = count_in(fields, "thumbnails");
    const std::optional<std::string> undo = fields.text("undo");
    for (LastTidy::Undo state : {LastTidy::Undo::bringing_back, LastTidy::Undo::done}) {
        if (undo == undo_text(state)) {
            last.undo = state;
        }
    }
    last.missing = count_in(fields, "missing");
    last.back = count_in(fields, "back");
    last.returning = hold_names(fields.list("returning"));
    last.released = hold_names(fields.list("released"));
    return last;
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

// What deleting a hold came to.
struct Deleted {
    bool gone = false;
    std::int32_t thumbnails = 0;
};

void report_hold_not_deleted(const platform::Directory& root, const std::string& name,
                             platform::SystemError error) {
    print(MSG_HOLD_NOT_DELETED, shown_in(root, name));
    print_reason({name, error});
}

// Deletes a released hold, the thumbnails in it first; each that fails is
// named, and the hold stays for a later tidy.
Deleted delete_holding_folder(platform::FileSystem& disk, const platform::Directory& root,
                              const std::string& name) {
    Deleted result;
    {
        const platform::Result<platform::Directory> folder = open_holding_folder(disk, root, name);
        if (!folder) {
            result.gone = platform::is_not_there(folder.error());
            if (!result.gone) {
                report_hold_not_deleted(root, name, folder.error());
            }
            return result;
        }
        std::vector<std::string> held;
        const platform::Status listed =
            disk.list_names(*folder, [&](std::string_view file, platform::NameKind kind) {
                if (kind != platform::NameKind::directory && !file.empty()) {
                    held.emplace_back(file);
                }
            });
        if (!listed) {
            report_hold_not_deleted(root, name, listed.error());
            return result;
        }
        const std::vector<FailedRemoval> failures =
            remove_files_in(disk, *folder, held, DELETING_THREADS);
        for (const FailedRemoval& failed : failures) {
            print(MSG_HELD_NOT_DELETED, shown_in(*folder, held[failed.index]));
            print_reason({held[failed.index], failed.reason});
        }
        result.thumbnails = static_cast<std::int32_t>(held.size() - failures.size());
        if (!failures.empty()) {
            return result;
        }
    }
    // Closed first: Windows removes no folder held open.
    const platform::Status removed = disk.remove_directory_in(root, name);
    result.gone = removed || platform::is_not_there(removed.error());
    if (!result.gone) {
        report_hold_not_deleted(root, name, removed.error());
    }
    return result;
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
    // An undo moves no thumbnail before its commit.
    if (record.kind != ReplacementKind::tidy || record.held.empty()) {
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
    const std::optional<RecordFields> fields = fields_of(record);
    if (!fields) {
        report_failure_and_stop({MSG_CREATE_FAILED, MSG_SOME_ERROR}, TIDY_RECORD_NAME);
    }
    // Made only where nothing has its name, under the lock: a record that
    // is there is a killed run's, which recovery has dealt with or kept.
    platform::Result<platform::File> file = disk.create_record(TIDY_RECORD_NAME);
    if (!file) {
        report_failure_and_stop({MSG_CREATE_FAILED, MSG_SOME_ERROR}, TIDY_RECORD_NAME,
                                file.error());
    }
    platform::Status written =
        write_synced(disk, *file, record_text(RECORD_TITLE, RECORD_VERSION, *fields));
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

std::string held_path(std::string_view name) {
    return std::string(PIC_DIRECTORY) + "/" + HOLDING_FOLDER + "/" + std::string(name);
}

bool LastTidy::says_something() const {
    const bool holding = !held.empty() && (undo != Undo::done || not_back() > 0);
    return holding || !returning.empty() || !released.empty();
}

LastTidy read_last_tidy(platform::FileSystem& disk) {
    // A holding folder that another member made for its maker alone: its
    // owner can share it.
    auto hint = [](platform::SystemError error) {
        if (platform::folders_share_by_mode && error.code == platform::access_denied.code) {
            const std::string root = std::string(PIC_DIRECTORY) + "/" + HOLDING_FOLDER;
            print(MSG_HOLD_NOT_SHARED, root, root);
        }
    };
    const ReadRecord read = read_record_file(disk, last_tidy_path(), LAST_TIDY_TITLE, hint);
    return read.state == RecordState::readable ? last_tidy_of(read.record.fields) : LastTidy{};
}

void write_last_tidy(platform::FileSystem& disk, const LastTidy& last) {
    const std::string path = last_tidy_path();
    platform::Status written;
    if (last.says_something()) {
        written =
            replace_record_file(disk, path, held_path("last-tidy.new"),
                                record_text(LAST_TIDY_TITLE, LAST_TIDY_VERSION, fields_of(last)));
    } else if (const platform::Status removed = disk.remove_file(path.c_str());
               !removed && !platform::is_not_there(removed.error())) {
        written = removed;
    } else if (platform::Result<platform::Directory> pic = disk.open_directory(PIC_DIRECTORY)) {
        // Only once no hold is left in it.
        static_cast<void>(disk.remove_directory_in(*pic, HOLDING_FOLDER));
    }
    if (!written) {
        report_failure_and_stop({MSG_WRITE_FAILED, MSG_SOME_ERROR}, path, written.error());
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
    // A second tidy of the process in the same second (one collection named
    // twice) must not find the first one's hold under its name.
    static std::atomic<unsigned> named{0};
    const unsigned count = ++named;
    std::string name(stamp, length);
    name += "-";
    name += std::to_string(platform::process_number());
    if (count > 1) {
        name += "-";
        name += std::to_string(count);
    }
    return name;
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
            // Made just now, and empty: it goes again.
            static_cast<void>(disk.remove_directory_in(*root, name));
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
                ++result.refused;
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

namespace {

// One pass of a bring-back; false where it is unfinished.
bool bring_back_pass(platform::FileSystem& disk, const platform::Directory& pic,
                     const std::string& name, BroughtBack& result) {
    ThumbnailMoves moves(disk);
    result = bring_back(disk, moves, pic, name);
    if (result.back > 0) {
        print(MSG_THUMBNAILS_BACK, result.back);
    }
    return result.finished();
}

void continue_last_hold(platform::FileSystem& disk, const platform::Directory& pic,
                        LastTidy& last) {
    BroughtBack result;
    const bool finished = bring_back_pass(disk, pic, last.held, result);
    const std::int32_t expected = last.thumbnails - last.missing;
    last.back = std::min(expected, last.back + result.back);
    if (finished) {
        // What stays is what pic has a name of again: it is counted now.
        last.undo = LastTidy::Undo::done;
        last.back = std::max(0, expected - result.kept);
    }
}

// Moves each thumbnail of `hold` that `listed` names back into pic, never
// over a file of its name.
void bring_back_listed(platform::FileSystem& disk, const platform::Directory& pic,
                       const platform::Directory& root, const std::string& hold,
                       const std::vector<std::string>& listed) {
    const platform::Result<platform::Directory> folder = disk.open_directory_in(root, hold);
    if (!folder) {
        return;
    }
    const PicListing held(disk, *folder);
    std::optional<std::vector<std::string>> files = files_in(disk, *folder);
    if (!held.complete() || !files) {
        return;
    }
    // Looked up once for each spelling of each entry of the list.
    std::sort(files->begin(), files->end());
    ThumbnailMoves moves(disk);
    std::int32_t back = 0;
    for (const std::string& name : listed) {
        for (const std::string& thumbnail : thumbnails_of(&held, name, held.escapes())) {
            if (!std::binary_search(files->begin(), files->end(), thumbnail)) {
                continue;
            }
            const platform::Result<platform::Moved> moved =
                moves.move_keeping(*folder, thumbnail, pic, true);
            if (moved && *moved == platform::Moved::moved) {
                ++back;
            } else if (!moved || *moved == platform::Moved::name_taken) {
                print(MSG_THUMBNAIL_STAYS_HELD, shown_in(*folder, thumbnail));
                if (!moved) {
                    print_reason({thumbnail, moved.error()});
                }
            }
        }
    }
    if (back > 0) {
        print(MSG_THUMBNAILS_BACK, back);
    }
}

// The names of the list's entries, as the list holds them.
std::vector<std::string> names_in_list(platform::FileSystem& disk) {
    std::vector<std::string> names;
    platform::Result<platform::File> file = disk.open_for_reading(LIST_FILE_NAME);
    if (!file) {
        return names;
    }
    ByteReader list(disk, std::move(*file), LIST_FILE_NAME, true);
    EntryNames entry;
    for (ScannedLine line = scan_entry_line(list, entry); line.kind != LineKind::end_of_list;
         line = scan_entry_line(list, entry)) {
        if (line.kind == LineKind::entry && line.name_length >= 0) {
            names.push_back(entry.name);
        }
    }
    return names;
}

bool named_in(const LastTidy& last, const std::string& hold) {
    auto in = [&](const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), hold) != names.end();
    };
    return hold == last.held || in(last.returning) || in(last.released);
}

// The hold `held` of the tidy just committed, taken as the last one in
// `last`: the one before is released (or, while its bring-back is
// unfinished, still returning), the holds released before are deleted, and
// the file says so once, naming the holds still to delete. A run killed
// before it wrote the file leaves the record, whose recovery does this
// again; a file that names `held` already has been written. `kept`: holds
// a thumbnail could not be carried out of, released but not deleted yet.
EarlierTidyDeleted take_over_last_tidy(platform::FileSystem& disk, const platform::Directory& pic,
                                       const std::string& held,
                                       const std::vector<std::string>& kept, LastTidy& last) {
    EarlierTidyDeleted earlier;
    if (last.held == held) {
        return earlier;
    }
    LastTidy next;
    next.held = held;
    next.thumbnails = count_held(disk, pic, held, false);
    next.returning = last.returning;
    std::vector<std::string> deleting = last.released;
    const bool still_coming_back = last.undo == LastTidy::Undo::bringing_back;
    if (!last.held.empty() && still_coming_back) {
        next.returning.push_back(last.held);
    } else if (!last.held.empty()) {
        deleting.push_back(last.held);
    }
    // Those that nothing named are released now, and deleted by the next
    // tidy.
    const std::size_t named = last.released.size();
    settle_unnamed_holds(disk, pic, last, held);
    next.released.assign(last.released.begin() + static_cast<std::ptrdiff_t>(named),
                         last.released.end());
    const platform::Result<platform::Directory> root = disk.open_directory_in(pic, HOLDING_FOLDER);
    for (const std::string& name : root ? deleting : std::vector<std::string>()) {
        // Kept or deleted, the tidy before can no longer be undone.
        const bool carried_out_of = std::find(kept.begin(), kept.end(), name) != kept.end();
        const Deleted deleted =
            carried_out_of ? Deleted{} : delete_holding_folder(disk, *root, name);
        if (!deleted.gone) {
            next.released.push_back(name);
        }
        if (name == last.held && last.undo == LastTidy::Undo::none) {
            earlier = {true, deleted.thumbnails};
        }
    }
    if (!root) {
        next.released.insert(next.released.end(), deleting.begin(), deleting.end());
    }
    write_last_tidy(disk, next);
    last = next;
    return earlier;
}

}  // namespace

void continue_bringing_back(platform::FileSystem& disk, const platform::Directory& pic,
                            LastTidy& last) {
    if (last.undo != LastTidy::Undo::bringing_back && last.returning.empty()) {
        return;
    }
    if (last.undo == LastTidy::Undo::bringing_back) {
        continue_last_hold(disk, pic, last);
    }
    std::vector<std::string> still_returning;
    for (const std::string& name : last.returning) {
        BroughtBack result;
        if (bring_back_pass(disk, pic, name, result)) {
            last.released.push_back(name);
        } else {
            still_returning.push_back(name);
        }
    }
    last.returning = std::move(still_returning);
    write_last_tidy(disk, last);
}

void start_bringing_back(platform::FileSystem& disk, const platform::Directory& pic,
                         LastTidy& last) {
    if (last.held.empty() || last.undo != LastTidy::Undo::none) {
        return;
    }
    // Counted before anything moves: what is not there now, the user took.
    const platform::Result<platform::Directory> root = disk.open_directory_in(pic, HOLDING_FOLDER);
    const platform::Result<platform::Directory> folder =
        root ? disk.open_directory_in(*root, last.held) : root.error();
    const std::optional<std::vector<std::string>> held =
        folder ? files_in(disk, *folder)
               : (platform::is_not_there(folder.error()) ? std::optional(std::vector<std::string>())
                                                         : std::nullopt);
    // A hold that cannot be read is not counted: its bring-back stays
    // unfinished, and is tried again.
    const std::int32_t there = held ? static_cast<std::int32_t>(held->size()) : last.thumbnails;
    last.undo = LastTidy::Undo::bringing_back;
    last.missing = std::max(0, last.thumbnails - there);
    last.back = 0;
    write_last_tidy(disk, last);
}

std::vector<std::string> unnamed_holds(platform::FileSystem& disk, const platform::Directory& pic,
                                       const LastTidy& last, const std::string& kept) {
    std::vector<std::string> unnamed;
    const platform::Result<platform::Directory> root = disk.open_directory_in(pic, HOLDING_FOLDER);
    if (!root) {
        return unnamed;
    }
    for (const std::string& name : folders_in(disk, *root).value_or(std::vector<std::string>())) {
        if (name != kept && !named_in(last, name)) {
            unnamed.push_back(name);
        }
    }
    return unnamed;
}

void settle_unnamed_holds(platform::FileSystem& disk, const platform::Directory& pic,
                          LastTidy& last, const std::string& kept) {
    const std::vector<std::string> unnamed = unnamed_holds(disk, pic, last, kept);
    const platform::Result<platform::Directory> root = disk.open_directory_in(pic, HOLDING_FOLDER);
    if (unnamed.empty() || !root) {
        return;
    }
    const std::vector<std::string> listed = names_in_list(disk);
    for (const std::string& hold : unnamed) {
        bring_back_listed(disk, pic, *root, hold, listed);
        // An empty one has nothing to keep for a later tidy (a run that
        // failed as it made its hold leaves one); removing a folder never
        // removes what is in it.
        if (!disk.remove_directory_in(*root, hold)) {
            last.released.push_back(hold);
        }
    }
}

EarlierTidyDeleted complete_replacement(platform::FileSystem& disk, const TidyRecord& record,
                                        bool scratch_made, const platform::Directory* pic,
                                        const std::vector<std::string>& kept) {
    platform::Status durable;
    if (scratch_made || disk.name_taken(record.backup_scratch.c_str())) {
        durable = keep_backup(disk, record.list, record.backup_scratch);
    }
    EarlierTidyDeleted earlier;
    std::optional<platform::Directory> own_pic;
    if (!pic && !record.held.empty()) {
        own_pic = platform::opened(disk.open_directory(PIC_DIRECTORY));
        pic = own_pic ? &*own_pic : nullptr;
    }
    // Step 8, before the record goes: a run killed before the last-tidy file
    // says what this replacement did leaves the record, and the next run
    // completes it again.
    if (pic && !record.held.empty()) {
        LastTidy last = read_last_tidy(disk);
        if (record.kind == ReplacementKind::tidy) {
            earlier = take_over_last_tidy(disk, *pic, record.held, kept, last);
        } else if (last.held == record.held) {
            start_bringing_back(disk, *pic, last);
        }
    }
    remove_tidy_record(disk);
    if (!durable) {
        report_failure_and_stop({MSG_SYNC_FAILED, MSG_SOME_ERROR}, backup_of(record.list),
                                durable.error());
    }
    return earlier;
}

void report_earlier_tidy(const EarlierTidyDeleted& earlier) {
    if (earlier.deleted) {
        print(MSG_EARLIER_TIDY_DELETED, earlier.thumbnails);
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
    if (state == RecordState::cut_short) {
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
    const EarlierTidyDeleted earlier = complete_replacement(disk, record, false, nullptr);
    print(MSG_RECORD_COMPLETED);
    report_earlier_tidy(earlier);
    return true;
}
