// SPDX-License-Identifier: MIT
#include "lookahead.h"

// Probes mostly wait on the disk or the network rather than on a core, so
// the count does not follow the number of cores.
std::size_t lookahead_worker_count() {
    return 16;
}
