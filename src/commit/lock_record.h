// SPDX-License-Identifier: MIT
// tmp_lock.txt, the collection's lock: which run holds it, so that a run
// that finds it can tell a live run, here or on another computer, from one
// that is surely gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "locks.h"

inline constexpr const char* LOCK_FILE_NAME = "tmp_lock.txt";

// The run that holds the lock, as it wrote itself down.
struct LockHolder {
    // The system's own identities of the computer and of its boot; empty
    // where the system keeps none.
    std::string machine;
    std::string boot;
    // The computer's name, for the user.
    std::string host;
    std::uint64_t process = 0;
    // When the process started, as the system counts it: with the boot, a
    // process number used again later is told apart.
    std::string process_start;
    // When the run took the lock, in UTC, for the user.
    std::string started;
    bool operator==(const LockHolder&) const = default;
};

// What a lock file says: its holder, and whether the holder let it go
// where the file could not be removed (a share that removes no file held
// open).
struct LockRecord {
    LockHolder holder;
    bool released = false;
};

// The text of a held lock.
std::string lock_text(const LockHolder& holder);

// The first line of a held lock, and what a release writes over it: of the
// same length, so that a release changes nothing else.
inline constexpr std::string_view LOCK_HEADER = "qxtidy lock 1\n";
inline constexpr std::string_view RELEASED_HEADER = "qxtidy free 1\n";
static_assert(LOCK_HEADER.size() == RELEASED_HEADER.size());

// What `text` records; nothing when it is no lock file, or not all of one
// (a run that was writing it, or was killed while it did). A released one
// is released whatever follows its first line.
std::optional<LockRecord> parse_lock_text(std::string_view text);

enum class LeftLock {
    // Its run is surely gone: released, or this computer's since the same
    // boot, its process gone or another one by now.
    stale,
    // A run of this computer that is working: its process, since the same
    // boot, still the one that took the lock.
    running,
    // A run that may still be working: on another computer, or here where
    // the process cannot be told apart from another.
    held,
    // No lock file that can be read, or only part of one: nothing proves it
    // stale.
    unreadable,
};

// What a lock file found, whose local lock is free, is, for the run `self`;
// `look` looks at a process of this computer.
LeftLock judge_left_lock(const std::optional<LockRecord>& record, const LockHolder& self,
                         const std::function<platform::ProcessSeen(std::uint64_t)>& look);

// `time` as the lock records it: "2026-12-21 15:49:17 UTC".
std::string utc_text(std::chrono::system_clock::time_point time);

// The name of the scratch file `stem` of the run `holder`, which no other
// run makes: "<stem>.<host>-<process>.txt", of the host name its letters,
// digits and '-' (others as '_').
std::string scratch_name(std::string_view stem, const LockHolder& holder);
