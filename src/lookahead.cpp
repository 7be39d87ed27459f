// SPDX-License-Identifier: MIT
#include "lookahead.h"
#include "system_error.h"

#include <algorithm>
#include <cassert>
#include <system_error>

namespace {

// Enough entries ahead to keep every worker waiting on its own round trip.
constexpr std::size_t WINDOW_SLOTS = 256;
// Long names are rare; a run of them must not make the window large.
constexpr std::size_t MAX_WINDOW_BYTES = std::size_t{1024} * 1024;
constexpr std::size_t MAX_KEPT_NAME_CAPACITY = std::size_t{64} * 1024;

void forget(std::string& name) {
    name.clear();
    if (name.capacity() > MAX_KEPT_NAME_CAPACITY) {
        std::string().swap(name);
    }
}

}  // namespace

LookaheadWork probing_in(ListReader& reader, const VideoSearch& search) {
    return {[&reader](EntryNames& names, platform::SystemError& error) {
                return scan_next_line(reader, names, error);
            },
            [&search](const EntryNames& names) {
                VideoStatus status = probe_video(search, names);
                take_out_thumbnails_ahead(search, status);
                return status;
            },
            {}};
}

EntryLookahead::EntryLookahead(LookaheadWork work, std::int64_t max_entries,
                               std::size_t worker_count)
    : work_(std::move(work)), entries_left_(max_entries), slots_(WINDOW_SLOTS) {
    start_workers(worker_count);
    if (workers_.empty()) {
        slots_.resize(1);
    }
}

EntryLookahead::~EntryLookahead() {
    stop_workers();
}

void EntryLookahead::stop_workers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
    workers_.clear();
}

void EntryLookahead::stop_probing() {
    stop_workers();
    probing_stopped_ = true;
}

// Threads that cannot start leave the work to those that did, or to the
// calling thread alone.
void EntryLookahead::start_workers(std::size_t worker_count) {
    try {
        while (workers_.size() < worker_count) {
            workers_.emplace_back([this] { work(); });
        }
    } catch (const std::system_error&) {
    }
}

void EntryLookahead::work() {
    std::uint64_t position = 0;
    for (;;) {
        if (work_.before_claim) {
            work_.before_claim();
        }
        if (!claim(position)) {
            return;
        }
        probe(position);
    }
}

// Takes the next entry of the window that nobody probes yet; false when the
// lookahead stops.
bool EntryLookahead::claim(std::uint64_t& position) {
    std::unique_lock lock(mutex_);
    for (;;) {
        check_invariants();
        while (claimed_ < tail_ && slot(claimed_).event != LineEvent::entry) {
            ++claimed_;
        }
        if (stopping_) {
            return false;
        }
        if (claimed_ < tail_) {
            position = claimed_++;
            const bool wake = wake_needed();
            lock.unlock();
            if (wake) {
                work_ready_.notify_one();
            }
            return true;
        }
        ++idle_workers_;
        work_ready_.wait(lock);
        --idle_workers_;
        waking_ = false;
    }
}

// Idle workers are woken one at a time, each by the one before as it finds
// more to claim: where entries cost no call, the first few take a whole
// batch before the rest would have woken, and waking all of them for it
// costs more CPU than the pass itself; where each costs a round trip, all
// are soon busy.
bool EntryLookahead::wake_needed() {
    if (waking_ || idle_workers_ == 0 || claimed_ == tail_) {
        return false;
    }
    waking_ = true;
    return true;
}

void EntryLookahead::probe(std::uint64_t position) {
    Slot& probed = slot(position);
    probed.entry.status = work_.probe(probed.entry);
    bool awaited = false;
    {
        std::lock_guard lock(mutex_);
        probed.probed = true;
        awaited = position == head_;
    }
    if (awaited) {
        probe_done_.notify_one();
    }
}

void EntryLookahead::wait_until_probed(std::uint64_t position) {
    std::unique_lock lock(mutex_);
    // The entry is the window's first, so an unclaimed one is the next to
    // claim: probing it here beats waiting for a worker to wake.
    if (claimed_ == position) {
        claimed_ = position + 1;
        lock.unlock();
        probe(position);
        return;
    }
    probe_done_.wait(lock, [&] { return slot(position).probed; });
}

// Done with the window's first line. A line without a name is passed over
// by claimed_ too, so that its slot can never be taken once it is reused.
void EntryLookahead::release_head() {
    if (!holding_head_) {
        return;
    }
    holding_head_ = false;
    std::string& name = slot(head_).entry.name;
    window_bytes_ -= name.size();
    forget(name);
    std::lock_guard lock(mutex_);
    ++head_;
    claimed_ = std::max(claimed_, head_);
    check_invariants();
}

bool EntryLookahead::window_has_room(std::uint64_t tail) const {
    std::uint64_t used = tail - head_;
    return used < slots_.size() && (used == 0 || window_bytes_ < MAX_WINDOW_BYTES);
}

// Scans lines into the window while it has room. The slot at tail_ is
// outside the window, so no worker reads it while it is written.
void EntryLookahead::fill_window() {
    // Refilling half a window at a time keeps the lock and the wake-ups few.
    if (scan_ended_ || tail_ - head_ > slots_.size() / 2) {
        return;
    }
    // The lines are scanned into the slots past tail_, which nobody reads,
    // and handed over together: one lock for the batch, not one a line.
    std::uint64_t scanned_to = tail_;
    while (!scan_ended_ && window_has_room(scanned_to)) {
        Slot& scanned = slot(scanned_to);
        scanned.event = work_.scan_line(scanned.entry, scanned.error);
        if (scanned.event == LineEvent::end_of_list) {
            scan_ended_ = true;
            break;
        }
        if (scanned.event == LineEvent::entry) {
            window_bytes_ += scanned.entry.name.size();
            scan_ended_ = --entries_left_ <= 0;
        } else {
            forget(scanned.entry.name);
            scan_ended_ = scanned.event != LineEvent::silent_line &&
                          scanned.event != LineEvent::unreadable_line;
        }
        ++scanned_to;
    }
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        for (std::uint64_t position = tail_; position < scanned_to; ++position) {
            slot(position).probed = false;
        }
        tail_ = scanned_to;
        wake = wake_needed();
    }
    if (wake) {
        work_ready_.notify_one();
    }
}

void EntryLookahead::check_invariants() const {
    assert(head_ <= claimed_ && claimed_ <= tail_ && tail_ - head_ <= slots_.size());
}

const ProbedEntry* EntryLookahead::read_next_entry(std::int32_t& entry_line) {
    release_head();
    for (;;) {
        if (!probing_stopped_) {
            fill_window();
        }
        if (head_ == tail_) {
            return nullptr;
        }
        Slot& current = slot(head_);
        // The workers are gone: what they probed is all there is to report.
        if (probing_stopped_ && current.event == LineEvent::entry && !current.probed) {
            return nullptr;
        }
        holding_head_ = true;
        if (report_line(current.event, current.entry.name, current.error, entry_line)) {
            wait_until_probed(head_);
            return &current.entry;
        }
        release_head();
    }
}
