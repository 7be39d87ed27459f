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

std::string record_text(const TidyRecord& record) {
    std::string text(RECORD_HEADER);
    text += "\nlist " + record.list + "\nold " + identity_line(record.old_list) + "\nnew " +
            identity_line(record.new_list) + "\nnew-name " + record.new_list_name +
            "\nbackup-name " + record.backup_scratch + "\nheld " + record.held + "\n";
    return text + std::string(RECORD_END) + "\n";
}

std::string read_line(ByteReader& file) {
    std::string line;
    for (int byte = file.get(); byte != END_OF_FILE && byte != '\n'; byte = file.get()) {
        line.push_back(static_cast<char>(byte));
    }
    return line;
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
    // Written and synced before anything it names was made: a record cut
    // short names nothing that is there.
    if (!list || !old_identity || !new_identity || !new_name || !backup || !held ||
        read_line(text) != RECORD_END) {
        return RecordState::incomplete;
    }
    record = {*list, *old_identity, *new_identity, *new_name, *backup, *held};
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

// As many as the entry pass has workers: a tidy that held many thumbnails
// on a share deletes them in about the time its moves took.
constexpr std::size_t DELETING_THREADS = 16;

// Deletes a holding folder of an earlier tidy, the thumbnails in it first.
void delete_holding_folder(platform::FileSystem& disk, const platform::Directory& root,
                           const std::string& name) {
    {
        const platform::Result<platform::Directory> folder = disk.open_directory_in(root, name);
        if (!folder) {
            return;
        }
        const std::vector<std::string> held =
            files_in(disk, *folder).value_or(std::vector<std::string>());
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
        disk.open_directory_in(*open_pic, HOLDING_FOLDER);
    if (!root) {
        return;
    }
    for (const std::string& name : folders_in(disk, *root).value_or(std::vector<std::string>())) {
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

// Before the commit: the list is still the old one, so what the replacement
// made goes, and the thumbnails go back into pic. False when some stay.
bool roll_back(platform::FileSystem& disk, const TidyRecord& record) {
    if (!record.held.empty()) {
        const platform::Result<platform::Directory> pic = disk.open_directory(PIC_DIRECTORY);
        ThumbnailMoves moves(disk);
        if (pic ? !put_back(disk, moves, *pic, record.held)
                : !platform::is_not_there(pic.error())) {
            return false;
        }
    }
    static_cast<void>(disk.remove_file(record.new_list_name.c_str()));
    static_cast<void>(disk.remove_file(record.backup_scratch.c_str()));
    return true;
}

}  // namespace

void write_tidy_record(platform::FileSystem& disk, const TidyRecord& record) {
    // One field a line: a path that holds a line end could not be read back.
    for (const std::string* path : {&record.list, &record.new_list_name, &record.backup_scratch}) {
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
    ByteWriter writer(disk, std::move(*file), false);
    for (char byte : record_text(record)) {
        writer.put(byte);
    }
    // Its name must be on the disk before anything it names is.
    const platform::Result<platform::Directory> here = disk.open_directory(".");
    if (!writer.finish(true) || !here || !disk.sync_directory(*here)) {
        const platform::SystemError error = writer.error();
        static_cast<void>(disk.remove_file(TIDY_RECORD_NAME));
        report_failure_and_stop({MSG_WRITE_FAILED, MSG_SOME_ERROR}, TIDY_RECORD_NAME, error);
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
    const platform::Result<platform::Directory> root = disk.open_directory_in(pic, HOLDING_FOLDER);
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
        platform::Result<platform::Directory> folder = disk.open_directory_in(*root, name);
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
        if (std::optional<platform::Directory> folder =
                platform::opened(disk_.open_directory_in(root, name))) {
            earlier_.push_back(
                std::make_unique<EarlierHold>(disk_, std::move(name), std::move(*folder), escapes));
            // What could not be listed could not be carried either.
            earlier_.back()->keep = !earlier_.back()->names.complete();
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
    std::vector<std::string> kept;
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
    const platform::Result<platform::Directory> root = disk.open_directory_in(pic, HOLDING_FOLDER);
    platform::Result<platform::Directory> opened =
        root ? disk.open_directory_in(*root, name) : root.error();
    if (!opened) {
        result.unreadable = !platform::is_not_there(opened.error());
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

std::optional<std::string> last_holding_folder(platform::FileSystem& disk,
                                               const platform::Directory& pic) {
    const platform::Result<platform::Directory> root = disk.open_directory_in(pic, HOLDING_FOLDER);
    if (!root) {
        return std::nullopt;
    }
    const std::vector<std::string> names =
        folders_in(disk, *root).value_or(std::vector<std::string>());
    if (names.empty()) {
        return std::nullopt;
    }
    return *std::max_element(names.begin(), names.end());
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
bool rename_left_half_done(platform::FileSystem& disk, const TidyRecord& record) {
    if (disk.name_taken(record.list.c_str()) || !disk.name_taken(record.backup_scratch.c_str())) {
        return false;
    }
    const platform::Result<platform::FileIdentity> new_list =
        disk.identity_at(record.new_list_name.c_str());
    if (!new_list) {
        return false;
    }
    // A share client mounted afresh numbers its files anew: there the new
    // list is known by its lines, those of the old one less some (a tidy)
    // or more (an undo), in order.
    const bool tidy = !record.held.empty();
    const bool known = new_list->same_file(record.new_list) ||
                       (tidy ? lines_within(disk, record.new_list_name, record.backup_scratch)
                             : lines_within(disk, record.backup_scratch, record.new_list_name));
    return known && disk.replace_file(record.new_list_name.c_str(), record.list.c_str()).ok();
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
        return false;
    }
    if (state == RecordState::incomplete) {
        remove_tidy_record(disk);
        return true;
    }
    const platform::Result<platform::FileIdentity> list = disk.identity_at(record.list.c_str());
    if (list && list->same_file(record.new_list)) {
        complete_replacement(disk, record, false, nullptr);
        print(MSG_RECORD_COMPLETED);
        return true;
    }
    if (list && list->same_file(record.old_list)) {
        if (!roll_back(disk, record)) {
            report_failure_and_stop({MSG_RECORD_NOT_ROLLED_BACK});
        }
        remove_tidy_record(disk);
        print(MSG_RECORD_ROLLED_BACK);
        return true;
    }
    if (!list && rename_left_half_done(disk, record)) {
        complete_replacement(disk, record, false, nullptr);
        print(MSG_RECORD_COMPLETED);
        return true;
    }
    // Neither list is where the record expects it: each file it names is
    // kept, and said where it is.
    print(MSG_RECORD_UNCLEAR);
    for (const std::string* path : {&record.backup_scratch, &record.new_list_name}) {
        if (disk.name_taken(path->c_str())) {
            print(path == &record.backup_scratch ? MSG_OLD_LIST_AT : MSG_NEW_LIST_AT,
                  platform::argument_in_cp932(*path));
        }
    }
    report_failure_and_stop({MSG_RECORD_KEPT}, TIDY_RECORD_NAME);
}
