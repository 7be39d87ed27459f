// SPDX-License-Identifier: MIT
// Whether the console window of a run closes with it, before its user could
// read a word: the one case in which the tool waits for a key before it ends.
#pragma once

#include <cstdint>

// What the system says about the console a process is attached to.
struct ConsoleFacts {
    // How many processes share the console: 1 when it was made for this one
    // alone (started from Explorer or a shortcut), more when it belongs to a
    // command prompt or a batch file, 0 when there is none.
    std::uint32_t processes = 0;
    // Whether each standard stream is that console, rather than a file, a
    // pipe or NUL.
    bool input_is_console = false;
    bool output_is_console = false;
    bool error_is_console = false;
    // Whether the process's window station is the one on the screen
    // (WSF_VISIBLE): not for a scheduled task run whether or not a user is
    // logged on, nor a service, whose keyboard nobody has. The console's
    // own window says nothing here: under Windows Terminal, the default
    // terminal of Windows 11, it is a hidden stand-in.
    bool station_visible = false;
    // Whether the system is Wine, whose consoles are the terminal the
    // process was started in, or none: no window closes with the process.
    bool under_wine = false;
};

// Only a console of its own, on the screen, closes with the process (a
// console window, or a tab of Windows Terminal, which closes at once when
// its program ends with 0). A redirected stream means that a program or a
// script started the run and reads what it says; it would wait for a key
// that nobody presses, as would a task on a window station nobody sees, or
// a script that runs the tool under Wine.
inline bool console_window_closes_unread(const ConsoleFacts& facts) {
    return facts.processes == 1 && facts.input_is_console && facts.output_is_console &&
           facts.error_is_console && facts.station_visible && !facts.under_wine;
}
