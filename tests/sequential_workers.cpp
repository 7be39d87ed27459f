// SPDX-License-Identifier: MIT
#include "lookahead.h"

// The tool built with this probes one entry after another on its own
// thread: the run the lookahead must match byte for byte.
std::size_t lookahead_worker_count() {
    return 0;
}
