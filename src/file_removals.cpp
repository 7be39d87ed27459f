// SPDX-License-Identifier: MIT
#include "file_removals.h"
#include "folders.h"
#include "system_error.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// The removals, by whichever thread takes the next name first.
class Removals {
  public:
    Removals(platform::Folders& disk, const platform::Directory& folder,
             const std::vector<std::string>& names)
        : disk_(disk), folder_(folder), names_(names) {}

    void work() {
        // The atomic increment hands each index to one thread alone. A thread stops at its first
        // index past the end, so the counter overshoots by one per thread: 3 names and 2 threads
        // leave it at 5.
        for (std::size_t index; (index = next_++) < names_.size();) {
            const platform::Result<platform::Removal> removal =
                disk_.remove_file_in(folder_, names_[index]);
            if (!removal) {
                // Only failures take the lock, and a failure does not stop the names after it.
                const std::lock_guard<std::mutex> hold(failed_lock_);
                failed_.push_back({index, removal.error()});
            }
        }
    }

    // Reads without the lock, so every worker must have been joined. The sort undoes the order in
    // which threads happened to fail; the list is moved out, so call this once.
    std::vector<FailedRemoval> failed() {
        std::sort(failed_.begin(), failed_.end(),
                  [](const FailedRemoval& a, const FailedRemoval& b) { return a.index < b.index; });
        return std::move(failed_);
    }

  private:
    platform::Folders& disk_;
    const platform::Directory& folder_;
    const std::vector<std::string>& names_;
    std::atomic<std::size_t> next_{0};
    std::mutex failed_lock_;
    std::vector<FailedRemoval> failed_;
};

}  // namespace

std::vector<FailedRemoval> remove_files_in(platform::Folders& disk,
                                           const platform::Directory& folder,
                                           const std::vector<std::string>& names,
                                           std::size_t threads) {
    Removals removals(disk, folder, names);
    std::vector<std::thread> workers;
    // Threads that cannot start leave the work to those that did, and to
    // the calling thread, which takes names too.
    try {
        // The 1 counts the calling thread: 8 threads for 3 names start 2 workers. With 0 or 1
        // threads, or no names, none start.
        while (workers.size() + 1 < std::min(threads, names.size())) {
            workers.emplace_back([&removals] { removals.work(); });
        }
    } catch (const std::system_error&) {
    }
    removals.work();
    // The workers hold a reference to the local `removals`, so they must end before it is read or
    // destroyed.
    for (std::thread& worker : workers) {
        worker.join();
    }
    return removals.failed();
}
