// SPDX-License-Identifier: MIT
#include "driver.h"
#include "messages.h"

namespace {

// Probes mostly wait on the disk or the network rather than on a core, so
// the count does not follow the number of cores.
constexpr std::size_t PROBE_WORKERS = 16;

}  // namespace

int main(int argc, char** argv) {
    end_process(run(argc, argv, PROBE_WORKERS));
}
