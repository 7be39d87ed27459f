// SPDX-License-Identifier: MIT
// One run at a time in a collection, also across the computers that share
// it. tmp_lock.txt is the lock: a run takes it by creating it where nothing
// has that name, which the file server decides for every client, and
// writes down who it is. While the run lasts it also holds the file's local
// lock, let go by the system however the run ends: a run of this computer
// sees a live one at once, and a lock that a killed run left here is known
// for one and taken over. A lock of another computer is left to the user.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "file_system.h"
#include "lock_record.h"

// Longer than a live run's lock is ever empty: it writes it the moment it
// has made it.
inline constexpr std::chrono::seconds LONGEST_EMPTY_LOCK{10};

// Whether the empty lock file `name`, whose local lock is free, is one that
// a run killed between making and writing it left (where the file system
// cannot write a file before it has its name): only on a disk of this
// computer, where that local lock reaches every run that can reach the
// file, and only once older than LONGEST_EMPTY_LOCK. On a share it proves
// nothing of another computer's run.
bool empty_lock_is_stale(platform::FileSystem& disk, const char* name);

class RunLock {
  public:
    enum class Use {
        // A run that changes the collection: it makes tmp_lock.txt, or takes
        // over a stale one, and removes it at the end.
        change,
        // A dry run: it makes nothing, but reports on no list that a run is
        // rewriting; an existing tmp_lock.txt is locked shared and read.
        read,
    };

    // Takes the collection's lock; a run that finds it held by another one,
    // or left where nothing proves its run gone, ends at once with nothing
    // changed.
    // The scratch files of a run found gone are removed from `disk`.
    RunLock(platform::FileSystem& disk, Use use);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // The name of this run's own scratch file `stem`.
    std::string scratch_name(std::string_view stem) const { return ::scratch_name(stem, self_); }

  private:
    void take();
    void look();
    bool made_by_this_run();

    platform::FileSystem& disk_;
    LockHolder self_;
    std::optional<platform::File> file_;
    bool made_ = false;
};
