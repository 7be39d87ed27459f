#include "list_rewriter.h"

#include "line_numbers.h"
#include "list_reader.h"
#include "messages.h"

namespace {

// Gives up on the new list: it is removed so that nothing half-written stays.
[[noreturn]] void abandon_new_list(const Message& what_failed) {
    platform::remove_file(NEW_LIST_FILE_NAME);
    fail(what_failed, NEW_LIST_FILE_NAME);
}

ByteWriter create_new_list(const ByteReader& list) {
    std::optional<platform::File> file = platform::create_fresh(NEW_LIST_FILE_NAME, list.file());
    if (!file) {
        abandon_new_list(MSG_CREATE_FAILED);
    }
    return ByteWriter(std::move(*file), true);
}

void write_new_list(ByteReader& line_file, const platform::FileIdentity& list_identity) {
    ByteReader list = reopen_list(list_identity, true, MSG_LIST_MISSING_SP);
    ByteWriter out = create_new_list(list);
    print(MSG_REMOVING_ENTRIES);
    if (!copy_kept_lines(list, line_file, out) || !out.finish(true)) {
        abandon_new_list(MSG_WRITE_FAILED);
    }
}

std::optional<platform::FileIdentity> current_list_identity() {
    std::optional<platform::File> list = platform::open_for_reading(LIST_FILE_NAME);
    return list ? platform::identity(*list) : std::nullopt;
}

void replace_list(const platform::FileIdentity& list_identity) {
    // Another program may have written a list of its own in the meantime;
    // that one is not overwritten with a copy of the old.
    if (current_list_identity() != list_identity) {
        platform::remove_file(NEW_LIST_FILE_NAME);
        fail(MSG_LIST_CHANGED);
    }
    switch (platform::replace_file(NEW_LIST_FILE_NAME, LIST_FILE_NAME)) {
        case platform::ReplaceResult::replaced:
            return;
        case platform::ReplaceResult::not_replaced:
            platform::remove_file(NEW_LIST_FILE_NAME);
            fail(MSG_REPLACE_FAILED);
        case platform::ReplaceResult::replaced_not_durable:
            fail(MSG_SYNC_FAILED);
    }
}

}  // namespace

bool copy_kept_lines(ByteReader& list, ByteReader& line_file, ByteWriter& out) {
    std::int32_t line = 1;
    std::int32_t target = read_line_record(line_file).value_or(0);
    bool dropping = false;
    for (int byte = list.get(); byte != END_OF_FILE; byte = list.get()) {
        if (line != target) {
            if (!out.put(static_cast<char>(byte))) {
                return false;
            }
            line += byte == '\n';
            continue;
        }
        dropping = byte != '\n';
        if (byte == '\n') {
            ++line;
            target = read_line_record(line_file).value_or(target);
            print(MSG_LINE_DELETED, line - 1);
        }
    }
    // A last line without LF that was left out is reported like any other.
    if (dropping) {
        print(MSG_LINE_DELETED, line);
    }
    return true;
}

void rewrite_list(ByteReader& line_file, const platform::FileIdentity& list_identity) {
    write_new_list(line_file, list_identity);
    print(MSG_REPLACING_LIST);
    replace_list(list_identity);
    print(MSG_DONE);
}
