// SPDX-License-Identifier: MIT
#include "list_reader.h"

#include <limits>
#include <new>

#include "arguments.h"
#include "files.h"
#include "messages.h"
#include "system_error.h"

namespace {

constexpr std::int64_t MAX_NAME_LENGTH = std::numeric_limits<std::int32_t>::max();

// Collects the bytes of one line, keeping those past the prefix as the name.
class LineScan {
  public:
    explicit LineScan(EntryNames& names) : names_(names) {
        names_.name.clear();
        names_.in_other_layout.clear();
    }

    void take(int byte) {
        if (offset_ == 0) {
            first_ = byte;
        }
        if (offset_ < ENTRY_PREFIX_LEN) {
            prefix_.push_back(static_cast<char>(byte));
        } else if (offset_ - ENTRY_PREFIX_LEN < MAX_NAME_LENGTH) {
            names_.name.push_back(static_cast<char>(byte));
        }
        ++offset_;
    }

    ScannedLine entry() {
        find_other_layout();
        return {LineKind::entry, offset_ - ENTRY_PREFIX_LEN, true};
    }

    ScannedLine no_name() const {
        return {LineKind::no_name, 0, offset_ > 1 || (offset_ == 1 && first_ != '\r')};
    }

    // Whether the line holds only the byte that ended a text file under DOS,
    // which Windows editors still write at the end, and perhaps a CR.
    bool is_end_of_file_mark() const { return prefix_ == "\x1A" || prefix_ == "\x1A\r"; }

  private:
    // The first opening title tag of the line decides its layout: ending at
    // byte 15, the usual one; elsewhere, the video is named after it. It
    // either reaches into the prefix, or lies inside the name.
    void find_other_layout() {
        const std::string& name = names_.name;
        const std::size_t prefix_size = prefix_.size();
        std::size_t end = std::string::npos;
        const std::string head = prefix_ + name.substr(0, TITLE_OPEN_TAG.size() - 1);
        if (std::size_t at = head.find(TITLE_OPEN_TAG); at != std::string::npos) {
            end = at + TITLE_OPEN_TAG.size();
        } else if (std::size_t inside = name.find(TITLE_OPEN_TAG); inside != std::string::npos) {
            end = prefix_size + inside + TITLE_OPEN_TAG.size();
        }
        if (end == std::string::npos || end == static_cast<std::size_t>(ENTRY_PREFIX_LEN)) {
            return;
        }
        names_.in_other_layout =
            end < prefix_size ? prefix_.substr(end) + name : name.substr(end - prefix_size);
    }

    EntryNames& names_;
    // At most the 15 bytes of the prefix; a string this short stays inline.
    std::string prefix_;
    std::int64_t offset_ = 0;
    int first_ = END_OF_FILE;
};

void skip_rest_of_line(ByteReader& list) {
    for (int byte = list.get(); byte != END_OF_FILE && byte != '\n'; byte = list.get()) {
    }
}

// Takes the bytes that a non-matching '<' swallows; false when the line ends
// among them.
bool take_tag_test_span(ByteReader& list, LineScan& line) {
    for (std::size_t i = 0; i < TAG_TEST_SPAN; ++i) {
        int byte = list.get();
        if (byte == END_OF_FILE || byte == '\n') {
            return false;
        }
        line.take(byte);
    }
    return true;
}

LineEvent event_of(const ScannedLine& line) {
    switch (line.kind) {
        case LineKind::entry:
            if (line.name_length < 0) {
                return LineEvent::tag_in_prefix;
            }
            return line.name_length > MAX_NAME_LENGTH ? LineEvent::name_too_long : LineEvent::entry;
        case LineKind::no_name:
            return line.has_content ? LineEvent::unreadable_line : LineEvent::silent_line;
        case LineKind::end_of_list:
            break;
    }
    return LineEvent::end_of_list;
}

// A name too long to be held ends the run like one too long to be measured.
LineEvent scan_guarding_memory(ByteReader& list, EntryNames& names) {
    try {
        return event_of(scan_entry_line(list, names));
    } catch (const std::bad_alloc&) {
        return LineEvent::name_too_long;
    }
}

// The bytes of a line's start that tell whether its closing tag begins
// inside the prefix: the prefix, and a tag that begins at its last byte.
constexpr std::size_t LINE_HEAD_SIZE = ENTRY_PREFIX_LEN + TITLE_CLOSE_TAIL.size();

// A closing tag inside the prefix makes the name's length negative, which
// the table's messages report as a name too long to be held in memory; the
// last one tells the user what it really is: the line, and where its tag
// begins. Its line number is why the run is given up here rather than by
// report_failure_and_stop, which fills in a file name only.
[[noreturn]] void report_name_too_long_for_tag_in_prefix(std::int32_t line) {
    print(MSG_NAME_TOO_LONG);
    print(MSG_LOW_MEMORY);
    print(MSG_TAG_IN_PREFIX, line);
    throw RunFailed{};
}

bool ends_entry_pass(LineEvent event) {
    return event == LineEvent::tag_in_prefix || event == LineEvent::name_too_long ||
           event == LineEvent::read_failed || event == LineEvent::end_of_list;
}

}  // namespace

namespace {

// A run started in the wrong folder (a double-click elsewhere) shows where
// it looked; where the system cannot name the folder, the advice alone.
[[noreturn]] void report_list_not_there(const Message& missing, platform::SystemError error) {
    print(missing);
    if (const platform::Result<std::string> folder = platform::working_directory()) {
        print(MSG_LOOKED_IN, platform::argument_in_cp932(*folder));
    }
    report_failure_and_stop({MSG_CHECK_DIRECTORY}, LIST_FILE_NAME, error);
}

}  // namespace

// The advice to look for the list where qxmakelist puts it is for a list
// that is not there; one that is there but cannot be read says why.
platform::File open_list_at(platform::FileSystem& disk, const std::string& path,
                            const Message& missing) {
    platform::Result<platform::File> file = disk.open_for_reading(path.c_str());
    if (!file) {
        const platform::SystemError error = file.error();
        if (platform::is_not_there(error)) {
            report_list_not_there(missing, error);
        }
        if (platform::is_no_answer(error)) {
            report_failure_and_stop({MSG_SHARE_NOT_ANSWERING}, LIST_FILE_NAME, error);
        }
        report_failure_and_stop({MSG_LIST_UNOPENABLE, MSG_SOME_ERROR}, LIST_FILE_NAME, error);
    }
    return std::move(*file);
}

bool at_title_close_tag(ByteReader& list) {
    return list.peek(TITLE_CLOSE_TAIL.size()) == TITLE_CLOSE_TAIL;
}

ScannedLine scan_entry_line(ByteReader& list, EntryNames& names) {
    LineScan line(names);
    int byte = list.get();
    if (byte == END_OF_FILE) {
        return {};
    }
    for (; byte != END_OF_FILE && byte != '\n'; byte = list.get()) {
        if (byte == '<' && at_title_close_tag(list)) {
            skip_rest_of_line(list);
            return line.entry();
        }
        line.take(byte);
        if (byte == '<' && !take_tag_test_span(list, line)) {
            break;
        }
    }
    // The mark on the list's last line is no line the user can see: passed
    // over without a notice, it stays in the list as it is.
    if (line.is_end_of_file_mark() && list.peek(1).empty()) {
        return {LineKind::no_name, 0, false};
    }
    return line.no_name();
}

namespace {

// Whether the line that begins with `head` (without its LF) has its closing
// tag begin inside the prefix, as the entry pass will scan it.
bool closes_inside_prefix(std::string_view head) {
    ByteReader bytes(head);
    EntryNames names;
    const ScannedLine line = scan_entry_line(bytes, names);
    return line.kind == LineKind::entry && line.name_length < 0;
}

}  // namespace

std::int32_t count_list_lines(ListReader& reader) {
    platform::FileSystem& disk = reader.disk;
    platform::File file = open_list_at(disk, LIST_FILE_NAME, MSG_LIST_MISSING_TO_READ);
    const platform::Result<platform::FileIdentity> identity = disk.identity_at_open(file);
    if (!identity) {
        report_failure_and_stop({MSG_READ_FAILED, MSG_SOME_ERROR}, LIST_FILE_NAME,
                                identity.error());
    }
    reader.identity = *identity;
    ByteReader list(disk, std::move(file), LIST_FILE_NAME, true);
    std::int64_t count = 0;
    std::string head;
    auto note_line_end = [&] {
        if (reader.tag_in_prefix_line == 0 && closes_inside_prefix(head) &&
            count < std::numeric_limits<std::int32_t>::max()) {
            reader.tag_in_prefix_line = static_cast<std::int32_t>(count + 1);
        }
        head.clear();
    };
    for (int byte = list.get(); byte != END_OF_FILE; byte = list.get()) {
        if (byte == '\n') {
            note_line_end();
            ++count;
        } else if (head.size() < LINE_HEAD_SIZE) {
            head.push_back(static_cast<char>(byte));
        }
    }
    note_line_end();
    reader.content = list.content_read();
    // Line numbers are 32-bit; a list with more lines cannot be handled.
    if (count >= std::numeric_limits<std::int32_t>::max()) {
        report_failure_and_stop({MSG_READ_FAILED, MSG_SOME_ERROR}, LIST_FILE_NAME);
    }
    return static_cast<std::int32_t>(count);
}

ByteReader reopen_list(platform::FileSystem& disk, const platform::FileIdentity& identity,
                       bool text, const Message& missing) {
    platform::File file = open_list_at(disk, LIST_FILE_NAME, missing);
    // The passes must all read the file that was counted: line numbers found
    // in one file would remove the wrong lines from another.
    const platform::Result<platform::FileIdentity> now = disk.identity_at_open(file);
    if (!now || *now != identity) {
        report_failure_and_stop({MSG_LIST_CHANGED, MSG_SOME_ERROR});
    }
    return ByteReader(disk, std::move(file), LIST_FILE_NAME, text);
}

LineEvent scan_next_line(ListReader& reader, EntryNames& names, platform::SystemError& error) {
    if (reader.finished) {
        return LineEvent::end_of_list;
    }
    if (!reader.list_file) {
        reader.list_file.emplace(
            reopen_list(reader.disk, reader.identity, false, MSG_LIST_MISSING_TO_READ));
        reader.list_file->keep_read_errors();
    }
    LineEvent event = scan_guarding_memory(*reader.list_file, names);
    if (reader.list_file->read_failed()) {
        event = LineEvent::read_failed;
        error = reader.list_file->read_error();
    }
    if (ends_entry_pass(event)) {
        end_entry_pass(reader);
    }
    return event;
}

bool report_line(LineEvent event, const std::string& name, platform::SystemError error,
                 std::int32_t& entry_line) {
    switch (event) {
        case LineEvent::entry:
            ++entry_line;
            print(MSG_CURRENT_NAME, name);
            return true;
        case LineEvent::unreadable_line:
            print(MSG_LINE_UNREADABLE, entry_line);
            ++entry_line;
            return false;
        case LineEvent::silent_line:
            ++entry_line;
            return false;
        case LineEvent::tag_in_prefix:
            report_name_too_long_for_tag_in_prefix(entry_line);
        case LineEvent::name_too_long:
            report_failure_and_stop({MSG_NAME_TOO_LONG, MSG_LOW_MEMORY});
        case LineEvent::read_failed:
            report_failure_and_stop({MSG_READ_FAILED, MSG_SOME_ERROR}, LIST_FILE_NAME, error);
        case LineEvent::end_of_list:
            break;
    }
    return false;
}

void refuse_line_ending_the_pass(const ListReader& reader) {
    if (reader.tag_in_prefix_line != 0) {
        report_name_too_long_for_tag_in_prefix(reader.tag_in_prefix_line);
    }
}

void end_entry_pass(ListReader& reader) {
    reader.list_file.reset();
    reader.finished = true;
}
