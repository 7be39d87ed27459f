// SPDX-License-Identifier: MIT
// The tool's console texts and its single way of ending on a failure.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "system_error.h"

enum class Stream { standard_output, standard_error };

// One console text, written in the source as UTF-8 and printed as its CP932
// bytes. "%d" takes a number and "%s" an entry name or a file name; a text
// holds at most one of them, but for the totals of a run, which hold two
// numbers, and for a mode not kept: a file's name, then two modes in octal
// ("%o").
class Message {
  public:
    constexpr Message(std::string_view text, Stream stream) : text(text), stream(stream) {}
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    // The CP932 bytes of the text, converted once, at first use.
    std::string_view bytes() const;

    const std::string_view text;
    const Stream stream;

  private:
    // Made once by bytes(); a pointer, so that the table is constant-initialized
    // and can be used while other files' globals are being made.
    mutable std::once_flag converted_;
    mutable std::unique_ptr<const std::string> bytes_;
};

// Every message of the table, by its name; a new message is its row there.
#define MESSAGE(name, ...) extern const Message name;
#include "messages.def"
#undef MESSAGE

std::span<const Message* const> all_messages();

std::string format_message(const Message& message);
std::string format_message(const Message& message, std::int32_t number);
// A text with two "%d", filled in that order.
std::string format_message(const Message& message, std::int32_t first, std::int32_t second);
// A text with three "%d", filled in that order.
std::string format_message(const Message& message, std::int32_t first, std::int32_t second,
                           std::int32_t third);
std::string format_message(const Message& message, std::string_view name);
// A text with two "%s", filled in that order; a "%s" in the first is text.
std::string format_message(const Message& message, std::string_view first, std::string_view second);
// A text with "%s" and two "%o", the modes written as four octal digits.
std::string format_message(const Message& message, std::string_view name, std::uint32_t first,
                           std::uint32_t second);

void print(const Message& message);
void print(const Message& message, std::int32_t number);
void print(const Message& message, std::int32_t first, std::int32_t second);
void print(const Message& message, std::int32_t first, std::int32_t second, std::int32_t third);
void print(const Message& message, std::string_view name);
void print(const Message& message, std::string_view first, std::string_view second);
void print(const Message& message, std::string_view name, std::uint32_t first,
           std::uint32_t second);

// Writes out what standard output holds back; standard error is never held.
void flush_console();

// Thrown once a failure's messages are printed. The driver catches it and
// ends the run with status -1 after the unwinding has stopped the workers
// and removed the run's temporary files: nothing else ends a failed run.
struct RunFailed {};

// The file a failed system call concerned, and what the system said. It is
// printed as one line after the table's messages: the file, ": " and the
// system's own words, or MSG_NOT_A_REGULAR_FILE where the tool refused the
// file itself.
struct Reason {
    std::string_view file;
    platform::SystemError error;
};
void print_reason(const Reason& reason);

// The one way a run fails: prints `messages` in turn, the "%s" of each being
// `file`, then, where a system call failed, the reason with `file`; and
// gives the run up. A step of the run that failed says what failed and then
// MSG_SOME_ERROR; a run that is refused says why. `file` is the tool's own
// name for a file, or a path as a user or the system gave it, shown
// converted as argument_in_cp932 converts it; never an entry's name.
[[noreturn]] void report_failure_and_stop(
    std::initializer_list<std::reference_wrapper<const Message>> messages,
    std::string_view file = {}, std::optional<platform::SystemError> error = {});

// Gives the run up with MSG_INTERRUPTED once an interrupt has come; called
// between the steps of a run.
void stop_if_interrupted();

// Ends the process with `status`, the console written out; first waits for
// a key when the console window would close with the process.
[[noreturn]] void end_process(int status);
