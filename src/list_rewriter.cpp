#include "list_rewriter.h"

#include "line_numbers.h"
#include "list_reader.h"
#include "messages.h"
#include "temporary_file.h"

namespace {

ByteWriter create_new_list(const ByteReader& list) {
    std::optional<platform::File> file = platform::create_fresh(NEW_LIST_FILE_NAME, list.file());
    if (!file) {
        fail(MSG_CREATE_FAILED, NEW_LIST_FILE_NAME);
    }
    return ByteWriter(std::move(*file), true);
}

std::optional<platform::FileIdentity> current_list_identity() {
    std::optional<platform::File> list = platform::open_for_reading(LIST_FILE_NAME);
    return list ? platform::identity(*list) : std::nullopt;
}

void replace_list(const platform::FileIdentity& list_identity, TemporaryFile& new_list) {
    // Another program may have written a list of its own in the meantime;
    // that one is not overwritten with a copy of the old.
    if (current_list_identity() != list_identity) {
        fail(MSG_LIST_CHANGED);
    }
    const platform::ReplaceResult result =
        platform::replace_file(NEW_LIST_FILE_NAME, LIST_FILE_NAME);
    if (result != platform::ReplaceResult::not_replaced) {
        new_list.disown();  // Its name is the list's now.
    }
    switch (result) {
        case platform::ReplaceResult::replaced:
            return;
        case platform::ReplaceResult::not_replaced:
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
    std::optional<TemporaryFile> new_list;
    {
        // The list is closed again before it is replaced: Windows cannot
        // replace a file that is held open.
        ByteReader list = reopen_list(list_identity, true, MSG_LIST_MISSING_SP);
        ByteWriter out = create_new_list(list);
        // Whatever fails from here on, nothing half-written stays behind.
        new_list.emplace(NEW_LIST_FILE_NAME);
        print(MSG_REMOVING_ENTRIES);
        if (!copy_kept_lines(list, line_file, out) || !out.finish(true)) {
            fail(MSG_WRITE_FAILED, NEW_LIST_FILE_NAME);
        }
    }
    print(MSG_REPLACING_LIST);
    replace_list(list_identity, *new_list);
    print(MSG_DONE);
}
