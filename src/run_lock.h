// SPDX-License-Identifier: MIT
// One run at a time in a collection. tmp_line.txt, the file of the missing
// entries' line numbers, is also the lock: held while the run lasts and let
// go by the system however the run ends, so that a killed run never blocks
// the next one.
#pragma once

#include <optional>

#include "platform.h"

class RunLock {
  public:
    enum class Use {
        // A run that changes the collection: tmp_line.txt is made (or a stale
        // one emptied), locked for it alone, and removed at the end.
        change,
        // A dry run: it waits for no one and makes nothing, but reports on no
        // list that a run is rewriting; an existing tmp_line.txt is locked
        // shared, neither emptied nor removed.
        read,
    };

    // Takes the collection's lock; a run that finds it held by another one
    // ends at once, with nothing changed. Where the file system keeps no
    // locks, the run goes on without one.
    explicit RunLock(Use use);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // The file of the line numbers, emptied; only for Use::change.
    const platform::File& line_file() const { return *file_; }

  private:
    std::optional<platform::File> file_;
    bool made_ = false;
};
