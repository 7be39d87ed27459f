// SPDX-License-Identifier: MIT
// The standard streams, the console window, interrupts and the end of the
// process.
#pragma once

#include <optional>
#include <string_view>

#include "system_error.h"

namespace platform {

// When the console window would close as the process ends, before anyone
// could read it (on Windows, started from Explorer), shows `prompt` and waits
// for a key; otherwise does nothing.
void hold_console_window(std::string_view prompt);

// Opens the standard streams the process was started without (descriptors
// 0-2 closed; on Windows a standard handle missing) on the null device, so
// that no file the run opens takes a stream's place and gets its messages.
// Called first of all; false when the null device cannot be opened.
bool open_missing_standard_streams();

// Writes the bytes to standard output or standard error, as they are.
void write_standard_output(std::string_view bytes);
void write_standard_error(std::string_view bytes);

// Whether standard output lost anything written to it (a closed pipe, a full
// disk): what the system said at the first write that failed, or when
// standard output was closed; nothing when all of it went out. Closes
// standard output: called once, at the end.
std::optional<SystemError> finish_standard_output();

// A write to a closed pipe then fails like any other write, instead of
// ending the process between two steps of a run.
void ignore_broken_pipe();

// From now on an interrupt (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl+C,
// Ctrl+Break, the console closed) only sets a flag, which the run looks at
// between its steps.
void watch_interrupts();
// Whether an interrupt has come; safe to call from any thread.
bool interrupted();

// Ends the process with `status` after the standard streams are flushed.
[[noreturn]] void exit_process(int status);

}  // namespace platform
