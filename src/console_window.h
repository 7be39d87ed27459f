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
    // Whether the console has a window on the screen: none for a scheduled
    // task, whose console nobody sees, whether or not a user is logged on.
    bool window_visible = false;
    // Whether the system is Wine, whose consoles are the terminal the
    // process was started in, or none: no window closes with the process.
    bool under_wine = false;
};

// Only a console window of its own, on the screen, closes with the process.
// A redirected stream means that a program or a script started the run and
// reads what it says; it would wait for a key that nobody presses, as would
// a scheduled task, or a script that runs the tool under Wine.
inline bool console_window_closes_unread(const ConsoleFacts& facts) {
    return facts.processes == 1 && facts.input_is_console && facts.output_is_console &&
           facts.error_is_console && facts.window_visible && !facts.under_wine;
}
