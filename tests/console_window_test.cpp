// SPDX-License-Identifier: MIT
#include "console_window.h"

#include <gtest/gtest.h>

#include "collection.h"

namespace {

using table_cases::PrintTo;

// Checks, row by row, when a console window would close before its output can be read. Each row
// pairs facts about the console with the expected answer, and the single parameterised test hands
// the facts to console_window_closes_unread. The answer is true only for a process count of
// exactly 1, with all three streams on the console, a visible window station and no Wine. A count
// of 0, for no console or an unknown number, gives false just as 2 or 3 does.
struct WindowCase {
    // Also becomes the test's name through case_name, so the rows need texts that yield different
    // names; GoogleTest does not accept duplicates.
    const char* what;
    // The rows fill this by position, so swapping two of its bool members would still compile but
    // change what the rows mean.
    ConsoleFacts facts;
    bool closes_unread;
};

class ConsoleWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(ConsoleWindow, ClosesUnreadOnlyWhenTheRunIsAloneOnItAndNothingIsRedirected) {
    EXPECT_EQ(console_window_closes_unread(GetParam().facts), GetParam().closes_unread);
}

// The facts: processes on the console; input, output and error on it; the
// window station on the screen; Wine.
INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleWindow,
    testing::Values(
        WindowCase{"double click in Explorer", {1, true, true, true, true, false}, true},
        WindowCase{"command prompt", {2, true, true, true, true, false}, false},
        WindowCase{"batch file in a command prompt", {3, true, true, true, true, false}, false},
        WindowCase{"no console at all", {0, false, false, false, false, false}, false},
        WindowCase{"console count unknown", {0, true, true, true, true, false}, false},
        WindowCase{"own console, input redirected", {1, false, true, true, true, false}, false},
        WindowCase{"own console, output redirected", {1, true, false, true, true, false}, false},
        WindowCase{"own console, error redirected", {1, true, true, false, true, false}, false},
        WindowCase{
            "own console, everything redirected", {1, false, false, false, true, false}, false},
        WindowCase{"command prompt, output redirected", {2, true, false, true, true, false}, false},
        // Windows Terminal's console window is hidden; the station is not.
        WindowCase{"double click, Windows Terminal the default terminal",
                   {1, true, true, true, true, false},
                   true},
        WindowCase{"scheduled task run whether or not a user is logged on",
                   {1, true, true, true, false, false},
                   false},
        WindowCase{
            "service that made a console of its own", {1, true, true, true, false, false}, false},
        WindowCase{"Wine in a terminal", {1, true, true, true, true, true}, false},
        WindowCase{"Wine without a window", {1, true, true, true, false, true}, false}),
    [](const testing::TestParamInfo<WindowCase>& info) { return case_name(info.param.what); });

}  // namespace
