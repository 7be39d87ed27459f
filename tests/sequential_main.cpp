// SPDX-License-Identifier: MIT
#include "driver.h"
#include "messages.h"

// The tool probing one entry after another on its own thread: the run the
// lookahead must match byte for byte.
int main(int argc, char** argv) {
    end_process(run(argc, argv, 0));
}
