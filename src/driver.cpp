// SPDX-License-Identifier: MIT
#include "driver.h"

#include <cstdint>
#include <new>
#include <system_error>
#include <thread>
#include <variant>

#include "arguments.h"
#include "command_line.h"
#include "commit/commit.h"
#include "console.h"
#include "file_system.h"
#include "files.h"
#include "list_reader.h"
#include "lookahead.h"
#include "messages.h"
#include "movie_listing.h"
#include "system_error.h"
#include "text_conversion.h"
#include "usage_text.h"
#include "video_check.h"

namespace {

// As command-line tools report a command line they cannot carry out.
constexpr int USAGE_ERROR_STATUS = 2;

// Probing ahead is exact only while removing a thumbnail cannot change
// what a later probe finds, which it can when pic is movie itself; when
// that cannot be told, one entry after another.
std::size_t probe_workers(platform::FileSystem& disk, const VideoFolders& folders,
                          const RunOptions& options) {
    if (!folders.pic) {
        return options.worker_count;
    }
    const platform::Result<platform::FileIdentity> pic = disk.identity(folders.pic->file());
    const platform::Result<platform::FileIdentity> movie = disk.identity(folders.movie.file());
    if (!pic || !movie || pic->same_file(*movie)) {
        return 0;
    }
    return options.worker_count;
}

// The names a listing makes room for: one a line, as each entry has its
// video and its thumbnail, and one more for a last line without LF.
std::size_t listing_room(std::int32_t line_count) {
    return static_cast<std::size_t>(line_count) + 1;
}

// A run takes a missing video's thumbnails out of pic as soon as it is found
// missing, under the spellings pic holds, into the tidy's holding folder
// `held`; a dry run only reports them, at the entry's turn.
VideoSearch search_for(const VideoFolders& folders, const MovieListing& listing,
                       const MovieListing* listed_again, const std::optional<PicListing>& pic_names,
                       RunKind kind, HeldThumbnails* held) {
    if (!pic_names) {
        return {folders.disk, folders.movie, &listing, listed_again, PicUnlisted{}};
    }
    if (kind == RunKind::tidy && held) {
        return {folders.disk, folders.movie, &listing, listed_again,
                PicTakenOutAhead{*pic_names, *folders.pic, *held}};
    }
    return {folders.disk, folders.movie, &listing, listed_again, PicListed{*pic_names}};
}

// An empty movie beside a list with entries is what an unmounted share
// looks like: every entry would be removed, so nothing is done.
void refuse_empty_movie(const MovieListing& listing, const ListReader& reader) {
    if (listing.holds_nothing() && reader.identity.size > 0) {
        report_failure_and_stop({MSG_MOVIE_EMPTY});
    }
}

// Whether the run would remove every entry of the list: it has one with a
// name, and not one is found in movie or kept with a notice. That is what
// the wrong folder looks like, another disk mounted on movie, or videos
// moved into its subfolders. Entries are looked at in list order until one
// stays; the listing answers most of them without a call of their own, so
// this mostly ends at the first.
bool would_remove_every_entry(const ListReader& counted, const VideoFolders& folders,
                              const MovieListing& listing) {
    ListReader reader{counted.disk};
    reader.identity = counted.identity;
    const VideoSearch search{folders.disk, folders.movie, &listing, nullptr, PicUnlisted{}};
    EntryNames names;
    platform::SystemError error;
    bool any_named = false;
    for (;;) {
        switch (scan_next_line(reader, names, error)) {
            case LineEvent::entry:
                break;
            case LineEvent::silent_line:
            case LineEvent::unreadable_line:
                continue;
            case LineEvent::end_of_list:
                return any_named;
            default:
                // The entry pass reports what ends it.
                return false;
        }
        const VideoStatus status = probe_video(search, names);
        if (status.out_of_memory) {
            throw std::bad_alloc();
        }
        if (status.probe != platform::Probe::missing) {
            return false;
        }
        any_named = true;
    }
}

void refuse_removing_every_entry(const ListReader& reader, const VideoFolders& folders,
                                 const MovieListing& listing, const RunOptions& options) {
    if (!options.all_gone && would_remove_every_entry(reader, folders, listing)) {
        report_failure_and_stop({MSG_ALL_GONE});
    }
}

// What the entry pass found: the entries whose video is missing, how many
// thumbnails went into the holding folder, and how many stayed in pic.
struct PassTotals {
    std::int32_t missing = 0;
    std::int32_t held = 0;
    std::int32_t stayed = 0;
};

// Calls `first`, and `second` beside it on a thread of its own where
// `in_parallel` and a thread can start, else after it: pic's listing and
// movie's second are reads of two folders, each waiting on a disk or a
// share of its own. Running out of memory on either thread is the run's.
template <typename First, typename Second>
void side_by_side(bool in_parallel, First first, Second second) {
    bool second_out_of_memory = false;
    std::thread beside;
    if (in_parallel) {
        try {
            beside = std::thread([&] {
                try {
                    second();
                } catch (const std::bad_alloc&) {
                    second_out_of_memory = true;
                }
            });
        } catch (const std::system_error&) {
        }
    }
    {
        // Joined also when `first` throws: the thread holds references into
        // this frame.
        const struct Joined {
            std::thread& thread;
            ~Joined() {
                if (thread.joinable()) {
                    thread.join();
                }
            }
        } joined{beside};
        const bool second_after = !beside.joinable();
        first();
        if (second_after) {
            second();
        }
    }
    if (second_out_of_memory) {
        throw std::bad_alloc();
    }
}

// Checks every entry, probed by up to the options' worker count of
// threads, and calls `on_missing` with the line of each missing one.
template <typename OnMissing>
PassTotals check_entries(ListReader& reader, std::int32_t line_count, const VideoFolders& folders,
                         const MovieListing& listing, const RunOptions& options,
                         HeldThumbnails* held, OnMissing on_missing) {
    const RunKind kind = options.dry_run ? RunKind::dry_run : RunKind::tidy;
    PassTotals totals;
    std::int32_t entry_line = 1;
    {
        const std::size_t workers = probe_workers(reader.disk, folders, options);
        std::optional<PicListing> pic_names;
        // Last before the pass, which takes thumbnails out as it goes.
        std::optional<MovieListing> listed_again;
        side_by_side(
            workers > 0,
            [&] {
                if (folders.pic) {
                    pic_names.emplace(folders.disk, *folders.pic, listing_room(line_count));
                }
            },
            [&] {
                if (listing.shows_every_name()) {
                    listed_again.emplace(folders.disk, folders.movie, listing);
                }
            });
        const VideoSearch search = search_for(
            folders, listing, listed_again ? &*listed_again : nullptr, pic_names, kind, held);
        // One entry more than the list has LF bytes: its last line may end
        // without one.
        EntryLookahead entries(probing_in(reader, search), std::int64_t{line_count} + 1, workers);
        for (;;) {
            // An interrupt stops the probes, which move thumbnails ahead;
            // those they moved are still reported, and go back into pic.
            if (platform::interrupted()) {
                entries.stop_probing();
            }
            const ProbedEntry* entry = entries.read_next_entry(entry_line);
            if (!entry) {
                break;
            }
            if (check_video(folders, entry->name, entry->status, kind, entry_line - 1) ==
                Found::gone) {
                on_missing(entry_line - 1);
                ++totals.missing;
                totals.held += entry->status.held;
                totals.stayed += static_cast<std::int32_t>(entry->status.removal_failures.size());
            }
        }
    }
    // The list must not be held open while it is replaced.
    end_entry_pass(reader);
    stop_if_interrupted();
    return totals;
}

// The dry run's pass: what a run would remove is reported instead, and
// nothing is created or removed.
void report_missing_entries(ListReader& reader, std::int32_t line_count,
                            const VideoFolders& folders, const MovieListing& listing,
                            const RunOptions& options) {
    const PassTotals totals =
        check_entries(reader, line_count, folders, listing, options, nullptr,
                      [](std::int32_t line) { print(MSG_DRY_RUN_LINE, line); });
    if (totals.missing == 0) {
        print(MSG_LIST_NORMAL);
    }
    print(MSG_DRY_RUN_TOTAL, totals.missing);
    if (totals.missing > 0) {
        print(MSG_DRY_RUN_KEEPS);
    }
}

// What would fail part way through, after thumbnails are gone, ends the run
// before any change instead: a line of the list that ends the entry pass,
// and a pic in which no thumbnail can be moved, or that is there but cannot
// be opened to hold them.
void refuse_failing_later(const ListReader& reader, const VideoFolders& folders,
                          const RunOptions& options) {
    refuse_line_ending_the_pass(reader);
    if (!options.dry_run && reader.identity.size > 0) {
        refuse_pic_without_removals(folders);
    }
}

// A replace that stopped between the two steps a share makes of it (the
// list removed, the new one not yet renamed) leaves no list to count, only
// the record: its recovery comes first, and a dry run says what it is.
void recover_list_left_out(platform::FileSystem& disk, const RunOptions& options) {
    // The record first: it is there only after a killed run, and a name
    // that is not there costs a share one round trip, one that is two.
    if (disk.name_taken(TIDY_RECORD_NAME) && !disk.name_taken(LIST_FILE_NAME)) {
        const RunLock lock(disk, options.dry_run ? RunLock::Use::read : RunLock::Use::change);
        recover(disk, options);
    }
}

void tidy_collection(platform::FileSystem& disk, const RunOptions& options) {
    const bool dry_run = options.dry_run;
    recover_list_left_out(disk, options);
    ListReader reader{disk};
    std::int32_t line_count = count_list_lines(reader);
    VideoFolders folders = open_video_folders(disk);
    // Gone before the commit, which lists the hold it deletes: the two
    // would otherwise take memory at once.
    std::optional<MovieListing> listing(std::in_place, disk, folders.movie,
                                        listing_room(line_count));
    refuse_empty_movie(*listing, reader);
    refuse_failing_later(reader, folders, options);
    refuse_removing_every_entry(reader, folders, *listing, options);
    // Taken once the folder is known to be a collection, so that nothing is
    // made in a folder that is none.
    const RunLock lock(disk, dry_run ? RunLock::Use::read : RunLock::Use::change);
    if (recover(disk, options)) {
        // The list is as it was, but the links the killed run made to it
        // are gone, which its change time shows: it is counted again.
        line_count = count_list_lines(reader);
        // A share client (smbnetfs) lists a folder as it was when it was
        // opened: pic is opened again, with the thumbnails the recovery
        // put back in it, or their entries would leave the list without
        // them.
        folders.pic = platform::opened(disk.open_directory(PIC_DIRECTORY));
    }
    CheckedList checked_list = check_list_before_changes(disk, reader.identity, dry_run);
    std::optional<LastTidy> last_tidy;
    if (!dry_run && folders.pic) {
        last_tidy = finish_bringing_back(disk, *folders.pic);
    }
    print(MSG_ENTRY_COUNT, line_count);
    if (dry_run) {
        report_missing_entries(reader, line_count, folders, *listing, options);
        return;
    }
    ListReplacement replacement(disk, lock, options, std::move(checked_list), reader.identity,
                                reader.content, lock.scratch_name(LINE_FILE_STEM), true,
                                folders.pic ? &*folders.pic : nullptr, std::move(last_tidy));
    reader.identity = replacement.list_identity();
    std::optional<TemporaryFile> line_name;
    ByteWriter line_file = create_line_file(disk, lock, line_name);
    auto record = [&](std::int32_t line) { write_line_record(line_file, *line_name, line); };
    PassTotals totals;
    try {
        totals = check_entries(reader, line_count, folders, *listing, options,
                               replacement.holding_folder(), record);
    } catch (const RunFailed&) {
        // The thumbnails go back into pic as the replacement is given up.
        if (platform::interrupted()) {
            print(MSG_LIST_UNCHANGED);
        }
        throw;
    }
    listing.reset();
    if (totals.missing > 0) {
        ByteReader records = reopen_line_file(disk, line_file, *line_name);
        replacement.rewrite(records);
        if (totals.stayed > 0) {
            print(MSG_BACKUP_KEPT_SOME_STAYED, totals.missing, totals.held, totals.stayed);
        } else {
            print(MSG_BACKUP_KEPT, totals.missing, totals.held);
        }
        report_earlier_tidy(replacement.earlier_tidy());
    } else {
        print(MSG_LIST_NORMAL);
        line_file.finish(false);
    }
}

void print_usage_error(const UsageError& error) {
    const std::string option = platform::argument_in_cp932(error.option);
    switch (error.kind) {
        case UsageError::Kind::unknown_option:
            print(MSG_UNKNOWN_OPTION, option);
            return;
        case UsageError::Kind::missing_directory:
            print(MSG_DIRECTORY_NEEDED, option);
            return;
        case UsageError::Kind::ambiguous_option: {
            std::string candidates;
            for (const std::string& candidate : error.candidates) {
                candidates += (candidates.empty() ? "" : ", ") + candidate;
            }
            print(MSG_AMBIGUOUS_OPTION, option);
            print(MSG_CANDIDATES, candidates);
            return;
        }
        case UsageError::Kind::argument_not_allowed:
            print(MSG_ARGUMENT_NOT_ALLOWED, option);
            return;
        case UsageError::Kind::empty_directory:
            print(MSG_EMPTY_FOLDER_NAME);
            return;
        case UsageError::Kind::not_a_collection:
            print(MSG_NOT_A_COLLECTION, option);
            return;
    }
}

int report_usage_error(const UsageError& error) {
    print_usage_error(error);
    print(MSG_SEE_HELP, help_option(platform::native_switch_prefix));
    return USAGE_ERROR_STATUS;
}

void enter_directory(const std::string& directory) {
    const platform::Status entered = platform::change_directory(directory);
    if (!entered) {
        report_failure_and_stop({MSG_CANNOT_ENTER, MSG_SOME_ERROR}, directory, entered.error());
    }
}

// As if the run had been started there: each folder relative to the one
// before, as with make -C.
void enter_directories(const std::vector<std::string>& directories) {
    for (const std::string& directory : directories) {
        enter_directory(directory);
    }
}

// Carries out `work` to its end, its status. A failure has printed its
// messages and unwound to here, which stopped the workers and removed the
// temporary files.
template <typename Work>
int status_of(Work work) {
    try {
        return work();
    } catch (const RunFailed&) {
        return -1;
    } catch (const std::bad_alloc&) {
        print(MSG_NO_MEMORY);
        return -1;
    }
}

void carry_out_in_place(const RunOptions& options) {
    platform::DiskFileSystem disk;
    if (options.undo) {
        undo(disk, options);
    } else {
        tidy_collection(disk, options);
    }
}

// Each collection in turn, from the folder the run is in: a failure in one
// is reported and the next is run all the same.
int carry_out_in_each(const CommandLine& command) {
    const std::vector<std::string>& collections = command.collections;
    if (collections.size() == 1) {
        enter_directory(collections.front());
        carry_out_in_place(command.run);
        return 0;
    }
    const platform::Result<std::string> start = platform::working_directory();
    if (!start) {
        report_failure_and_stop({MSG_CANNOT_ENTER, MSG_SOME_ERROR}, ".", start.error());
    }
    int status = 0;
    for (const std::string& collection : collections) {
        // An interrupt ends the whole run, not only the collection it came in.
        if (platform::interrupted()) {
            break;
        }
        print(MSG_COLLECTION, platform::argument_in_cp932(collection));
        if (status_of([&] {
                enter_directory(collection);
                carry_out_in_place(command.run);
                return 0;
            }) != 0) {
            status = -1;
        }
        enter_directory(*start);
    }
    return status;
}

int carry_out(const CommandLine& command) {
    switch (command.request) {
        case CommandLine::Request::help:
            print(MSG_USAGE, platform::utf8_to_cp932(option_lines(platform::native_switch_prefix)),
                  platform::utf8_to_cp932(native_spellings()));
            return 0;
        case CommandLine::Request::version:
            print(MSG_VERSION, QXTIDY_VERSION);
            return 0;
        case CommandLine::Request::run:
            break;
    }
    enter_directories(command.directories);
    // Before any collection is run: a list under another name is no
    // collection, and nothing of the command line is carried out.
    if (const std::optional<UsageError> error = refuse_files(command, platform::is_file)) {
        return report_usage_error(*error);
    }
    if (command.collections.empty()) {
        carry_out_in_place(command.run);
    } else if (carry_out_in_each(command) != 0) {
        return -1;
    }
    // One that came after the last step still ends the run as interrupted.
    stop_if_interrupted();
    return 0;
}

}  // namespace

int run(int argc, char** argv, std::size_t worker_count) {
    // Before anything is opened: a file given descriptor 2 would take the
    // run's messages. Without a null device nothing can be told or done.
    if (!platform::open_missing_standard_streams()) {
        return -1;
    }
    // A reader that goes away, or an interrupt, must not end the run between
    // two steps.
    platform::ignore_broken_pipe();
    platform::watch_interrupts();
    return status_of([&] {
        const std::variant<CommandLine, UsageError> command = parse_command_line(
            platform::command_line_arguments(argc, argv),
            {platform::native_switch_prefix, platform::is_folder}, {.worker_count = worker_count});
        if (const UsageError* error = std::get_if<UsageError>(&command)) {
            return report_usage_error(*error);
        }
        return carry_out(std::get<CommandLine>(command));
    });
}
