// SPDX-License-Identifier: MIT
// The tool's console texts and its single way of ending on a failure.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "system_error.h"

enum class Stream { standard_output, standard_error };

// One console text, written in the source as UTF-8 and printed as its CP932
// bytes. "%d" takes a number and "%s" an entry name or a file name; a text
// holds at most one of them, but for the totals of a run, which hold two
// numbers, and for a mode not kept: a file's name, then two modes in octal
// ("%o").
class Message {
  public:
    constexpr Message(std::string_view text, Stream stream) : text(text), stream(stream) {}
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    // The CP932 bytes of the text, converted once, at first use.
    std::string_view bytes() const;

    const std::string_view text;
    const Stream stream;

  private:
    // Made once by bytes(); a pointer, so that the table is constant-initialized
    // and can be used while other files' globals are being made.
    mutable std::once_flag converted_;
    mutable std::unique_ptr<const std::string> bytes_;
};

extern const Message MSG_ENTRY_COUNT;
extern const Message MSG_SOME_ERROR;
extern const Message MSG_LIST_NORMAL;
extern const Message MSG_LIST_MISSING_TO_READ;
extern const Message MSG_CHECK_DIRECTORY;
extern const Message MSG_NAME_TOO_LONG;
extern const Message MSG_LOW_MEMORY;
extern const Message MSG_CURRENT_NAME;
extern const Message MSG_NO_MEMORY;
extern const Message MSG_VIDEO_MISSING;
extern const Message MSG_DELETE_THUMBNAIL;
extern const Message MSG_LIST_MISSING_TO_REPLACE;
extern const Message MSG_REMOVING_ENTRIES;
extern const Message MSG_LINE_DELETED;
extern const Message MSG_REPLACING_LIST;
extern const Message MSG_DONE;
extern const Message MSG_MOVIE_MISSING;
extern const Message MSG_LINE_UNREADABLE;
extern const Message MSG_VIDEO_UNCERTAIN;
extern const Message MSG_CREATE_FAILED;
extern const Message MSG_READ_FAILED;
extern const Message MSG_WRITE_FAILED;
extern const Message MSG_REPLACE_FAILED;
extern const Message MSG_SYNC_FAILED;
extern const Message MSG_LIST_CHANGED;
extern const Message MSG_LIST_UNOPENABLE;
extern const Message MSG_NOT_A_REGULAR_FILE;
extern const Message MSG_TAG_IN_PREFIX;
extern const Message MSG_THUMBNAIL_NOT_REMOVED;
extern const Message MSG_OWNER_NOT_KEPT;
extern const Message MSG_BACKUP_FAILED;
extern const Message MSG_MOVIE_EMPTY;
extern const Message MSG_OTHER_LAYOUT;
extern const Message MSG_NAME_REFUSED;
extern const Message MSG_PIC_REFUSES_REMOVAL;
// The command line, the dry run and the console window.
extern const Message MSG_USAGE;
extern const Message MSG_VERSION;
extern const Message MSG_UNKNOWN_OPTION;
extern const Message MSG_DIRECTORY_NEEDED;
extern const Message MSG_SEE_HELP;
extern const Message MSG_CANNOT_ENTER;
extern const Message MSG_DRY_RUN_THUMBNAIL;
extern const Message MSG_DRY_RUN_NO_THUMBNAIL;
extern const Message MSG_DRY_RUN_LINE;
extern const Message MSG_DRY_RUN_TOTAL;
extern const Message MSG_PRESS_A_KEY;
// Operands, usage errors that say what is wrong, and the undo.
extern const Message MSG_COLLECTION;
extern const Message MSG_AMBIGUOUS_OPTION;
extern const Message MSG_CANDIDATES;
extern const Message MSG_ARGUMENT_NOT_ALLOWED;
extern const Message MSG_EMPTY_FOLDER_NAME;
extern const Message MSG_NOT_A_COLLECTION;
extern const Message MSG_BACKUP_KEPT;
extern const Message MSG_EARLIER_TIDY_DELETED;
extern const Message MSG_RESTORED_NAME;
extern const Message MSG_RESTORED_LINE;
extern const Message MSG_UNDO_DONE;
extern const Message MSG_NOTHING_TO_UNDO;
extern const Message MSG_DRY_RUN_UNDO_TOTAL;
extern const Message MSG_NO_BACKUP;
extern const Message MSG_UNDO_REFUSED;
// Runs side by side, and what is kept when a run cannot finish.
extern const Message MSG_ANOTHER_RUN;
// A lock file that nothing proves stale: whose it is and since when, or
// that it cannot be read; then how to remove it.
extern const Message MSG_LOCK_HELD_BY;
extern const Message MSG_LOCK_SINCE;
extern const Message MSG_LOCK_UNREADABLE;
extern const Message MSG_LOCK_REMOVE_IF_GONE;
extern const Message MSG_LOCK_NOT_TAKEN_OVER;
extern const Message MSG_LIST_READ_ONLY;
extern const Message MSG_BACKUP_LEFT;
extern const Message MSG_LIST_UNCHANGED;
extern const Message MSG_OUTPUT_LOST;
extern const Message MSG_TEMPORARY_LEFT;
extern const Message MSG_ATTRIBUTE_NOT_KEPT;
extern const Message MSG_INTERRUPTED;
extern const Message MSG_GROUP_ACCESS_REMOVED;
extern const Message MSG_MODE_NOT_KEPT;
extern const Message MSG_LIST_UNCHANGEABLE;
extern const Message MSG_LIST_IN_STICKY_FOLDER;
// The last tidy: the thumbnails it holds, its record, and what is all gone.
extern const Message MSG_HOLDING_FAILED;
extern const Message MSG_THUMBNAIL_DELETED_INSTEAD;
extern const Message MSG_THUMBNAILS_PUT_BACK;
extern const Message MSG_THUMBNAIL_STAYS_HELD;
extern const Message MSG_HELD_NOT_DELETED;
extern const Message MSG_HOLD_NOT_DELETED;
extern const Message MSG_THUMBNAILS_BACK;
extern const Message MSG_THUMBNAILS_NOT_BACK;
extern const Message MSG_HOLD_FOLDER_AT;
extern const Message MSG_DRY_RUN_THUMBNAIL_BACK;
extern const Message MSG_DRY_RUN_KEEPS;
extern const Message MSG_DRY_RUN_UNDO_THUMBNAILS;
extern const Message MSG_ALREADY_UNDONE;
extern const Message MSG_ALL_GONE;
extern const Message MSG_RECORD_PENDING;
extern const Message MSG_RECORD_COMPLETED;
extern const Message MSG_RECORD_ROLLED_BACK;
extern const Message MSG_RECORD_NOT_ROLLED_BACK;
extern const Message MSG_RECORD_UNCLEAR;
extern const Message MSG_RECORD_KEPT;
extern const Message MSG_RECORD_UNREADABLE;
extern const Message MSG_REPLACE_UNCLEAR;
extern const Message MSG_LIST_HAS_OTHER_NAMES;
extern const Message MSG_STALE_BACKUP_KEPT;
extern const Message MSG_OLD_LIST_AT;
extern const Message MSG_NEW_LIST_AT;
// A programming error.
extern const Message MSG_INTERNAL_ERROR;

std::span<const Message* const> all_messages();

std::string format_message(const Message& message);
std::string format_message(const Message& message, std::int32_t number);
// A text with two "%d", filled in that order.
std::string format_message(const Message& message, std::int32_t first, std::int32_t second);
std::string format_message(const Message& message, std::string_view name);
// A text with two "%s", filled in that order; a "%s" in the first is text.
std::string format_message(const Message& message, std::string_view first, std::string_view second);
// A text with "%s" and two "%o", the modes written as four octal digits.
std::string format_message(const Message& message, std::string_view name, std::uint32_t first,
                           std::uint32_t second);

void print(const Message& message);
void print(const Message& message, std::int32_t number);
void print(const Message& message, std::int32_t first, std::int32_t second);
void print(const Message& message, std::string_view name);
void print(const Message& message, std::string_view first, std::string_view second);
void print(const Message& message, std::string_view name, std::uint32_t first,
           std::uint32_t second);

// Writes out what standard output holds back; standard error is never held.
void flush_console();

// Thrown once a failure's messages are printed. The driver catches it and
// ends the run with status -1 after the unwinding has stopped the workers
// and removed the run's temporary files: nothing else ends a failed run.
struct RunFailed {};

// The file a failed system call concerned, and what the system said. It is
// printed as one line after the table's messages: the file, ": " and the
// system's own words, or MSG_NOT_A_REGULAR_FILE where the tool refused the
// file itself.
struct Reason {
    std::string_view file;
    platform::SystemError error;
};
void print_reason(const Reason& reason);

// The one way a run fails: prints `messages` in turn, the "%s" of each being
// `file`, then, where a system call failed, the reason with `file`; and
// gives the run up. A step of the run that failed says what failed and then
// MSG_SOME_ERROR; a run that is refused says why. `file` is the tool's own
// name for a file, or a path as a user or the system gave it, shown
// converted as argument_in_cp932 converts it; never an entry's name.
[[noreturn]] void report_failure_and_stop(
    std::initializer_list<std::reference_wrapper<const Message>> messages,
    std::string_view file = {}, std::optional<platform::SystemError> error = {});

// Gives the run up with MSG_INTERRUPTED once an interrupt has come; called
// between the steps of a run.
void stop_if_interrupted();

// Ends the process with `status`, the console written out; first waits for
// a key when the console window would close with the process.
[[noreturn]] void end_process(int status);
