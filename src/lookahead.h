// SPDX-License-Identifier: MIT
// The entries of the list in list order, each with its video already looked
// for. On a network share every probe waits for a round trip, so a few
// worker threads probe the entries of a bounded window ahead of the one being
// reported, and remove the thumbnails of the videos they find gone, which
// would otherwise wait for one another too. Reading the list, and all that
// is printed, stay on the calling thread, in the order of the one-at-a-time
// run; a thumbnail removed ahead is reported when its entry's turn comes, so
// the output does not depend on the threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "list_reader.h"
#include "system_error.h"
#include "video_check.h"

struct ProbedEntry : EntryNames {
    VideoStatus status;
};

// What the lookahead does through others. The tool scans the list and probes
// movie; a test stands in for them to hold the scan or a worker at a point of
// its choosing, and to see which names were probed by whom.
struct LookaheadWork {
    // Scans the next line, as scan_next_line does; called on the calling
    // thread only.
    std::function<LineEvent(EntryNames& names, platform::SystemError& error)> scan_line;
    // Looks for one entry's video, and removes the thumbnails of one that
    // is gone where the search says so; called once for every entry, on a
    // worker or on the calling thread, never for a name being rewritten.
    std::function<VideoStatus(const EntryNames& names)> probe;
    // Called on a worker each time before it takes the next entry; may wait.
    std::function<void()> before_claim;
};

// The tool's work: the list's lines from `reader`, videos looked for as
// `search` says.
LookaheadWork probing_in(ListReader& reader, const VideoSearch& search);

class EntryLookahead {
  public:
    // Yields the entries that `work` scans, at most `max_entries` of them
    // (the driver's bound: one pass per LF of the list, and one more for a
    // last line without LF), probed by up to `worker_count` threads. With
    // none, or where no thread can start, each entry is scanned and probed on
    // the calling thread only when its turn comes.
    EntryLookahead(LookaheadWork work, std::int64_t max_entries, std::size_t worker_count);
    // Stops the workers and waits for them, also when the run is being given
    // up: no worker outlives the entry pass.
    ~EntryLookahead();
    EntryLookahead(const EntryLookahead&) = delete;
    EntryLookahead& operator=(const EntryLookahead&) = delete;

    // Reports the lines up to the next entry (see report_line) and returns
    // that entry, valid until the next call; nothing at the end of the pass.
    const ProbedEntry* read_next_entry(std::int32_t& entry_line);

    // Stops the workers and waits for them; from then on read_next_entry
    // yields only the entries already probed, the ones whose thumbnails may
    // be gone, so that each of those is still reported. For a run that is
    // interrupted.
    void stop_probing();

  private:
    struct Slot {
        // The event, its error and the entry's name are written by the calling thread
        // only while the slot is outside the window; inside it they are read
        // by the calling thread, and by the one who claimed the position.
        LineEvent event = LineEvent::end_of_list;
        platform::SystemError error;
        // The status is written only by the one who claimed the position,
        // before `probed` is set, and read by the calling thread after.
        ProbedEntry entry;
        // Under mutex_.
        bool probed = false;
    };

    void start_workers(std::size_t worker_count);
    void stop_workers();
    void work();
    bool claim(std::uint64_t& position);
    // Whether an idle worker is to be woken for the entries left to claim;
    // under the lock.
    bool wake_needed();
    void probe(std::uint64_t position);
    void release_head();
    void fill_window();
    // Whether the window would have room if it ended at `tail`.
    bool window_has_room(std::uint64_t tail) const;
    void wait_until_probed(std::uint64_t position);
    void check_invariants() const;
    Slot& slot(std::uint64_t position) { return slots_[position % slots_.size()]; }

    const LookaheadWork work_;
    std::vector<std::thread> workers_;

    // Touched by the calling thread only.
    std::int64_t entries_left_;
    bool scan_ended_ = false;
    bool holding_head_ = false;
    bool probing_stopped_ = false;
    std::size_t window_bytes_ = 0;

    // Positions count the lines scanned since the start. The window is
    // [head_, tail_): scanned, not yet done with. Entries from claimed_ on
    // are free to be claimed; those below it were claimed by a worker or by
    // the calling thread. Whenever the lock is free:
    //   head_ <= claimed_ <= tail_ <= head_ + slots_.size(),
    // so no worker can hold a position outside the window, and the slot that
    // the calling thread scans into (tail_'s) is nobody's. Only the calling
    // thread moves head_ and tail_; all four are written under the lock, and
    // the calling thread alone reads head_ and tail_ without it.
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable probe_done_;
    std::vector<Slot> slots_;
    std::uint64_t head_ = 0;
    std::uint64_t tail_ = 0;
    std::uint64_t claimed_ = 0;
    bool stopping_ = false;
    // The workers waiting for entries, and whether one of them has been
    // woken and not yet come back.
    std::size_t idle_workers_ = 0;
    bool waking_ = false;
};
