// SPDX-License-Identifier: MIT
// The lock that keeps a second run out of a collection, and what it records
// of the run that holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files.h"
#include "result.h"

namespace platform {

// A number no other running process has, for names no other run makes.
std::uint64_t process_number();

// Creates the lock file `name` holding `contents`, written and synced, only
// where nothing has that name (O_EXCL, CREATE_NEW): on a share the server
// decides that for every client. Where the system can, the file is written
// before it has the name (O_TMPFILE, then a link), so that no run ever finds
// it cut short. Locked for this process alone for as long as the file it
// gives stays open, in a way the system releases however the process ends:
// flock on POSIX, which reaches only the processes of this computer on a
// share; on Windows a handle that shares nothing, which the server keeps for
// every client. No file where something has the name; on an error nothing
// has been made.
Result<std::optional<File>> create_locked(const char* name, std::string_view contents);

enum class Locking { locked, unsupported, taken };

// What open_locked found: the lock file open and locked (`locked`), open
// where the file system keeps no locks (`unsupported`), or no file where
// another process holds its lock (`taken`).
struct OpenedLock {
    Locking locking;
    std::optional<File> file;
};

// Opens the existing lock file `name` for reading only (a share may open no
// existing file for writing, gvfs) and locks it: `exclusive`ly, to take over
// a lock left by a run that is gone, or shared, for a run that only reads.
// The error is_not_there when the name went in between.
Result<OpenedLock> open_locked(const char* name, bool exclusive);

// Removes `name`, the file that `file` holds locked, and closes `file`: the
// name goes while the lock still holds, so that no run locks a file about
// to lose its name. Where a file held open cannot be removed (a Samba
// share), it is removed once closed, tried again while it answers busy, as
// remove_file does. Failed when the name stays.
Status remove_locked(const char* name, File& file);

// --- What a run's lock records of it; each is empty where the system
// keeps none.

// The system's identity of this computer: /etc/machine-id (or the one of
// D-Bus); the MachineGuid of the registry on Windows.
std::string machine_id();
// The identity of this boot: /proc/sys/kernel/random/boot_id; on Windows
// the time of the boot, to the minute.
std::string boot_id();
// This computer's name, as UTF-8.
std::string host_name();
// What a look at a process found: whether it runs, and when it started as
// the system counts it (since the boot on POSIX); empty where that cannot
// be told.
struct ProcessSeen {
    bool alive = true;
    std::string start;
};
// What a look at the process `number` of this computer finds.
ProcessSeen look_at_process(std::uint64_t number);

}  // namespace platform
