// SPDX-License-Identifier: MIT
// Programming errors: a call that the code around it never makes, such as
// the name of a temporary file asked for once it is given away, or a list
// replaced twice. Like Git's BUG(), the process stops at once and says
// where, rather than going on with state it can no longer trust: nothing
// more is written, and what is on disk is what a killed run leaves, which
// the next run completes or rolls back.
#pragma once

#include <string_view>

// Stops the process on a programming error, saying where it was found and
// `what` went wrong.
#define QXTIDY_BUG(what) bug((what), __FILE__, __LINE__)

// Prints MSG_INTERNAL_ERROR on standard error with the name of `file`, the
// `line` and `what`, in English, for the report of the fault; then aborts.
[[noreturn]] void bug(std::string_view what, std::string_view file, int line) noexcept;
