// SPDX-License-Identifier: MIT
#include "list_rewriter.h"

#include "line_numbers.h"
#include "list_backup.h"
#include "list_reader.h"
#include "messages.h"
#include "temporary_file.h"

namespace {

std::optional<platform::FileIdentity> current_identity(const std::string& list) {
    std::optional<platform::File> file = platform::open_for_reading(list.c_str());
    return file ? platform::identity(*file) : std::nullopt;
}

}  // namespace

ListPlace where_the_list_is() {
    std::optional<std::string> list = platform::replaced_path(LIST_FILE_NAME);
    if (!list) {
        fail(MSG_REPLACE_FAILED, {LIST_FILE_NAME, platform::last_error()});
    }
    return {*list, platform::path_beside(*list, NEW_LIST_FILE_NAME)};
}

ByteWriter create_new_list(const ListPlace& place, const ByteReader& list, bool text) {
    std::optional<platform::File> file =
        platform::create_fresh(place.new_list.c_str(), list.file());
    if (!file) {
        fail(MSG_CREATE_FAILED, place.new_list, platform::last_error());
    }
    // Run as root over a user's collection, the list stays the user's. Not
    // being allowed to is no reason to keep the old list.
    if (!platform::copy_owner(*file, *list.file())) {
        const Reason reason{LIST_FILE_NAME, platform::last_error()};
        print(MSG_OWNER_NOT_KEPT);
        print_reason(reason);
    }
    return ByteWriter(std::move(*file), text);
}

void put_new_list_in_place(const ListPlace& place, const platform::FileIdentity& list_identity,
                           TemporaryFile& new_list) {
    // Another program may have written a list of its own in the meantime;
    // that one is not overwritten with a copy of the old.
    if (current_identity(place.list) != list_identity) {
        fail(MSG_LIST_CHANGED);
    }
    back_up_list(place.list, list_identity);
    const platform::ReplaceResult result =
        platform::replace_file(place.new_list.c_str(), place.list.c_str());
    const Reason reason{LIST_FILE_NAME, platform::last_error()};
    if (result != platform::ReplaceResult::not_replaced) {
        new_list.disown();  // Its name is the list's now.
    }
    switch (result) {
        case platform::ReplaceResult::replaced:
            return;
        case platform::ReplaceResult::not_replaced:
            fail(MSG_REPLACE_FAILED, reason);
        case platform::ReplaceResult::replaced_not_durable:
            fail(MSG_SYNC_FAILED, reason);
    }
}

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
    const ListPlace place = where_the_list_is();
    std::optional<TemporaryFile> new_list;
    {
        // The list is closed again before it is replaced: Windows cannot
        // replace a file that is held open.
        ByteReader list = reopen_list(list_identity, true, MSG_LIST_MISSING_SP);
        ByteWriter out = create_new_list(place, list, true);
        // Whatever fails from here on, nothing half-written stays behind.
        new_list.emplace(place.new_list);
        print(MSG_REMOVING_ENTRIES);
        if (!copy_kept_lines(list, line_file, out) || !out.finish(true)) {
            fail(MSG_WRITE_FAILED, place.new_list, out.error());
        }
    }
    print(MSG_REPLACING_LIST);
    put_new_list_in_place(place, list_identity, *new_list);
    print(MSG_DONE);
}
