// qxtidy: removes from qx_flv_list.dat the entries whose video is gone from
// movie, together with their thumbnails in pic. Arguments are ignored.
#include <cstdint>
#include <new>

#include "line_numbers.h"
#include "list_reader.h"
#include "list_rewriter.h"
#include "lookahead.h"
#include "messages.h"
#include "temporary_file.h"
#include "video_check.h"

namespace {

// Probing ahead is exact only while removing a thumbnail cannot change
// what a later probe finds, which it can when pic is movie itself; when
// that cannot be told, one entry after another.
std::size_t probe_workers(const VideoFolders& folders) {
    if (!folders.pic) {
        return lookahead_worker_count();
    }
    std::optional<platform::FileIdentity> pic = platform::identity(folders.pic->file());
    std::optional<platform::FileIdentity> movie = platform::identity(folders.movie.file());
    if (!pic || !movie || pic->same_file(*movie)) {
        return 0;
    }
    return lookahead_worker_count();
}

// Checks every entry and records the line of each missing one; true if any.
bool record_missing_entries(ListReader& reader, std::int32_t line_count,
                            const VideoFolders& folders, ByteWriter& line_file) {
    bool any_missing = false;
    std::int32_t entry_line = 1;
    std::int32_t name_len = 0;
    {
        // The pass after the last LF reaches a last line that has none.
        EntryLookahead entries(probing_in(reader, folders.movie), std::int64_t{line_count} + 1,
                               probe_workers(folders));
        while (const ProbedEntry* entry = entries.read_next_entry(entry_line, name_len)) {
            if (check_video(folders, entry->name, entry->status) == 1) {
                write_line_record(line_file, entry_line - 1);
                any_missing = true;
            }
        }
    }
    // The list must not be held open while it is replaced.
    end_entry_pass(reader);
    return any_missing;
}

void tidy_collection() {
    ListReader reader;
    const std::int32_t line_count = count_list_lines(reader);
    const VideoFolders folders = open_video_folders();
    print(MSG_ENTRY_COUNT, line_count);
    ByteWriter line_file = create_line_file();
    const TemporaryFile line_file_name(LINE_FILE_NAME);
    if (record_missing_entries(reader, line_count, folders, line_file)) {
        ByteReader records = reopen_line_file(line_file);
        rewrite_list(records, reader.identity);
    } else {
        print(MSG_LIST_NORMAL);
        line_file.finish(false);
    }
}

// The one place where the run ends. A failure has printed its messages and
// unwound to here, which stopped the workers and removed the temporary files.
int run() {
    try {
        tidy_collection();
        return 0;
    } catch (const RunFailed&) {
        return -1;
    } catch (const std::bad_alloc&) {
        print(MSG_NO_MEMORY);
        return -1;
    }
}

}  // namespace

int main() {
    end_process(run());
}
