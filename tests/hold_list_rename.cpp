// SPDX-License-Identifier: MIT
// Preloaded into the tool by the share test: the rename of the new list over
// qx_flv_list.dat waits until the test lets it go, so that another run can
// be started while this one is inside its last steps. The file named by
// QXTIDY_HOLD_MARK is made once the run is held there; the run goes on once
// a line can be read from the FIFO named by QXTIDY_HOLD_FIFO.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "list_rename_preload.h"

namespace {

void hold() {
    const char* fifo = std::getenv("QXTIDY_HOLD_FIFO");
    if (!fifo) {
        return;
    }
    preload::mark("QXTIDY_HOLD_MARK");
    // Blocks until the test opens the FIFO for writing and writes.
    const int gate = open(fifo, O_RDONLY | O_CLOEXEC);
    if (gate >= 0) {
        char byte;
        while (read(gate, &byte, 1) < 0 && errno == EINTR) {
        }
        close(gate);
    }
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    if (preload::names_the_list(to)) {
        const int error = errno;
        hold();
        errno = error;
    }
    return real(from, to);
}
