#include "list_reader.h"

#include <limits>
#include <new>

#include "messages.h"

namespace {

constexpr std::int64_t MAX_NAME_LENGTH = std::numeric_limits<std::int32_t>::max();

// Collects the bytes of one line, keeping those past the prefix as the name.
class LineScan {
  public:
    explicit LineScan(std::string& name) : name_(name) { name_.clear(); }

    void take(int byte) {
        if (offset_ == 0) {
            first_ = byte;
        }
        if (offset_ >= ENTRY_PREFIX_LEN && offset_ - ENTRY_PREFIX_LEN < MAX_NAME_LENGTH) {
            name_.push_back(static_cast<char>(byte));
        }
        ++offset_;
    }

    ScannedLine entry() const { return {LineKind::entry, offset_ - ENTRY_PREFIX_LEN, true}; }

    ScannedLine no_name() const {
        return {LineKind::no_name, 0, offset_ > 1 || (offset_ == 1 && first_ != '\r')};
    }

  private:
    std::string& name_;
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

platform::File open_list_file(const Message& missing) {
    std::optional<platform::File> file = platform::open_for_reading(LIST_FILE_NAME);
    if (!file) {
        error_exit(missing, MSG_CHECK_DIRECTORY);
    }
    return std::move(*file);
}

ScannedLine scan_guarding_memory(ByteReader& list, std::string& name) {
    try {
        return scan_entry_line(list, name);
    } catch (const std::bad_alloc&) {
        error_exit(MSG_NAME_TOO_LONG, MSG_LOW_MEMORY);
    }
}

}  // namespace

bool at_title_close_tag(ByteReader& list) {
    return list.peek(TITLE_CLOSE_TAIL.size()) == TITLE_CLOSE_TAIL;
}

ScannedLine scan_entry_line(ByteReader& list, std::string& name) {
    LineScan line(name);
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
    return line.no_name();
}

std::int32_t count_list_lines(ListReader& reader) {
    platform::File file = open_list_file(MSG_LIST_MISSING);
    std::optional<platform::FileIdentity> identity = platform::identity(file);
    if (!identity) {
        fail(MSG_READ_FAILED, LIST_FILE_NAME);
    }
    reader.identity = *identity;
    ByteReader list(std::move(file), LIST_FILE_NAME, true);
    std::int64_t count = 0;
    for (int byte = list.get(); byte != END_OF_FILE; byte = list.get()) {
        count += byte == '\n';
    }
    // Line numbers are 32-bit; a list with more lines cannot be handled.
    if (count >= std::numeric_limits<std::int32_t>::max()) {
        fail(MSG_READ_FAILED, LIST_FILE_NAME);
    }
    return static_cast<std::int32_t>(count);
}

ByteReader reopen_list(const platform::FileIdentity& identity, bool text, const Message& missing) {
    platform::File file = open_list_file(missing);
    // The passes must all read the file that was counted: line numbers found
    // in one file would remove the wrong lines from another.
    if (platform::identity(file) != identity) {
        fail(MSG_LIST_CHANGED);
    }
    return ByteReader(std::move(file), LIST_FILE_NAME, text);
}

const std::string* read_next_entry(ListReader& reader, std::int32_t& entry_line,
                                   std::int32_t& name_len) {
    if (reader.finished) {
        return nullptr;
    }
    if (!reader.list_file) {
        reader.list_file.emplace(reopen_list(reader.identity, false, MSG_LIST_MISSING));
    }
    for (;;) {
        ScannedLine line = scan_guarding_memory(*reader.list_file, reader.name_buffer);
        if (line.kind == LineKind::end_of_list) {
            end_entry_pass(reader);
            return nullptr;
        }
        if (line.kind == LineKind::no_name) {
            if (line.has_content) {
                print(MSG_LINE_UNREADABLE, entry_line);
            }
            ++entry_line;
            continue;
        }
        if (line.name_length < 0 || line.name_length > MAX_NAME_LENGTH) {
            error_exit(MSG_NAME_TOO_LONG, MSG_LOW_MEMORY);
        }
        name_len = static_cast<std::int32_t>(line.name_length);
        ++entry_line;
        print(MSG_CURRENT_NAME, reader.name_buffer);
        return &reader.name_buffer;
    }
}

void end_entry_pass(ListReader& reader) {
    reader.list_file.reset();
    reader.finished = true;
}
