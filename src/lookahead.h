// The entries of the list in list order, each with its video already looked
// for. On a network share every probe waits for a round trip, so a few
// worker threads probe the entries of a bounded window ahead of the one being
// reported. Everything that prints or changes a file stays on the calling
// thread, in the order of the one-at-a-time run, so nothing observable
// depends on the threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "list_reader.h"
#include "video_check.h"

struct ProbedEntry {
    std::string name;
    VideoStatus status;
};

// How many worker threads the tool probes with; 0 makes the one-at-a-time
// run. Defined outside the library, so that a test build of the tool can
// run one entry after another to compare with.
std::size_t lookahead_worker_count();

class EntryLookahead {
  public:
    // Yields the entries `reader` finds, at most `entry_limit` of them, their
    // videos probed in `movie` by up to `worker_count` threads. With none,
    // or where no thread can start, each entry is scanned and probed on the
    // calling thread only when its turn comes.
    EntryLookahead(ListReader& reader, const platform::Directory& movie, std::int64_t entry_limit,
                   std::size_t worker_count);
    ~EntryLookahead();
    EntryLookahead(const EntryLookahead&) = delete;
    EntryLookahead& operator=(const EntryLookahead&) = delete;

    // Reports the lines up to the next entry (see report_line) and returns
    // that entry, valid until the next call; nothing at the end of the pass.
    const ProbedEntry* read_next_entry(std::int32_t& entry_line, std::int32_t& name_len);

  private:
    struct Slot {
        LineEvent event = LineEvent::end_of_list;
        ProbedEntry entry;
        bool probed = false;
    };

    void start_workers(std::size_t worker_count);
    void work();
    bool claim(std::uint64_t& position);
    void probe(std::uint64_t position);
    void release_head();
    void fill_window();
    bool window_has_room() const;
    void wait_until_probed(std::uint64_t position);
    Slot& slot(std::uint64_t position) { return slots_[position % slots_.size()]; }

    ListReader& reader_;
    const platform::Directory& movie_;
    std::int64_t entries_left_;
    std::vector<std::thread> workers_;

    // Touched by the calling thread only.
    bool scan_ended_ = false;
    bool holding_head_ = false;
    std::size_t window_bytes_ = 0;

    // Positions count lines scanned since the start; the window is
    // [head_, tail_), and the workers take the entries from claimed_ on.
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable probe_done_;
    std::vector<Slot> slots_;
    std::uint64_t head_ = 0;
    std::uint64_t tail_ = 0;
    std::uint64_t claimed_ = 0;
    bool stopping_ = false;
};
