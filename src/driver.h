// SPDX-License-Identifier: MIT
// qxtidy: removes from qx_flv_list.dat the entries whose video is gone from
// movie, together with their thumbnails in pic. The options are read first
// (command_line.h); each operand names a collection, run one after another.
#pragma once

#include <cstddef>

// The one place where the run ends: carries out the command line and returns
// the status to end the process with. Up to `worker_count` threads look for
// the videos ahead of the entry being reported (lookahead.h); 0 makes the
// one-at-a-time run.
int run(int argc, char** argv, std::size_t worker_count);
