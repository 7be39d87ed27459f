// SPDX-License-Identifier: MIT
#include "messages.h"

#include <array>
#include <charconv>

#include "arguments.h"
#include "console.h"
#include "system_error.h"
#include "text_conversion.h"

// Each message of the table; what it says for the manual is not compiled in.
#define MESSAGE(name, text, stream, ...) constinit const Message name{text, Stream::stream};
#include "messages.def"
#undef MESSAGE

namespace {

constexpr const Message* ALL_MESSAGES[]{
#define MESSAGE(name, ...) &name,
#include "messages.def"
#undef MESSAGE
};

// Standard output is collected and written in large pieces; it is written
// out before anything goes to standard error so that the two keep their order
// when they share a terminal or a file.
constexpr std::size_t OUTPUT_FLUSH_SIZE = std::size_t{64} * 1024;
std::string pending_output;

std::string substitute(const Message& message, std::string_view placeholder,
                       std::string_view value) {
    std::string text(message.bytes());
    std::size_t at = text.find(placeholder);
    if (at != std::string::npos) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

void emit(const Message& message, std::string_view text) {
    if (message.stream == Stream::standard_error) {
        flush_console();
        platform::write_standard_error(text);
        return;
    }
    pending_output.append(text);
    if (pending_output.size() >= OUTPUT_FLUSH_SIZE) {
        flush_console();
    }
}

}  // namespace

std::string_view Message::bytes() const {
    std::call_once(converted_, [this] {
        bytes_ = std::make_unique<const std::string>(platform::utf8_to_cp932(text));
    });
    return *bytes_;
}

std::span<const Message* const> all_messages() {
    return ALL_MESSAGES;
}

std::string format_message(const Message& message) {
    return std::string(message.bytes());
}

std::string format_message(const Message& message, std::int32_t number) {
    std::array<char, 16> digits;
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    return substitute(message, "%d", std::string_view(digits.data(), end - digits.data()));
}

namespace {

// `text` with its first "%d" made `number`.
std::string with_number(std::string text, std::int32_t number) {
    std::array<char, 16> digits;
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    const std::size_t at = text.find("%d");
    if (at != std::string::npos) {
        text.replace(at, 2, std::string_view(digits.data(), end - digits.data()));
    }
    return text;
}

}  // namespace

std::string format_message(const Message& message, std::int32_t first, std::int32_t second) {
    return with_number(format_message(message, first), second);
}

std::string format_message(const Message& message, std::int32_t first, std::int32_t second,
                           std::int32_t third) {
    return with_number(format_message(message, first, second), third);
}

std::string format_message(const Message& message, std::string_view name) {
    return substitute(message, "%s", name);
}

std::string format_message(const Message& message, std::string_view first,
                           std::string_view second) {
    std::string text(message.bytes());
    const std::size_t at = text.find("%s");
    if (at == std::string::npos) {
        return text;
    }
    text.replace(at, 2, first);
    const std::size_t next = text.find("%s", at + first.size());
    if (next != std::string::npos) {
        text.replace(next, 2, second);
    }
    return text;
}

std::string format_message(const Message& message, std::string_view name, std::uint32_t first,
                           std::uint32_t second) {
    // The modes first: a name may hold "%o" itself.
    std::string text(message.bytes());
    for (const std::uint32_t mode : {first, second}) {
        std::array<char, 16> digits;
        const auto end =
            std::to_chars(digits.data(), digits.data() + digits.size(), mode & 07777, 8).ptr;
        std::string octal(digits.data(), end);
        octal.insert(0, octal.size() < 4 ? 4 - octal.size() : 0, '0');
        const std::size_t at = text.find("%o");
        if (at != std::string::npos) {
            text.replace(at, 2, octal);
        }
    }
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) {
        text.replace(at, 2, name);
    }
    return text;
}

void print(const Message& message) {
    emit(message, message.bytes());
}

void print(const Message& message, std::int32_t number) {
    emit(message, format_message(message, number));
}

void print(const Message& message, std::int32_t first, std::int32_t second) {
    emit(message, format_message(message, first, second));
}

void print(const Message& message, std::int32_t first, std::int32_t second, std::int32_t third) {
    emit(message, format_message(message, first, second, third));
}

void print(const Message& message, std::string_view name) {
    emit(message, format_message(message, name));
}

void print(const Message& message, std::string_view first, std::string_view second) {
    emit(message, format_message(message, first, second));
}

void print(const Message& message, std::string_view name, std::uint32_t first,
           std::uint32_t second) {
    emit(message, format_message(message, name, first, second));
}

void flush_console() {
    platform::write_standard_output(pending_output);
    pending_output.clear();
}

void print_reason(const Reason& reason) {
    if (reason.error.code == 0) {
        print(MSG_NOT_A_REGULAR_FILE, reason.file);
        return;
    }
    flush_console();
    platform::write_standard_error(std::string(reason.file) + ": " +
                                   platform::error_text(reason.error) + "\n");
}

// The files a failure names are the tool's own or paths that a user gave or
// the system gave back (UTF-8 on Windows), shown as the names are: in CP932.
void report_failure_and_stop(std::initializer_list<std::reference_wrapper<const Message>> messages,
                             std::string_view file, std::optional<platform::SystemError> error) {
    const std::string shown = platform::argument_in_cp932(std::string(file));
    for (const Message& message : messages) {
        if (file.empty()) {
            print(message);
        } else {
            print(message, shown);
        }
    }
    if (error) {
        print_reason({shown, *error});
    }
    throw RunFailed{};
}

void stop_if_interrupted() {
    if (platform::interrupted()) {
        report_failure_and_stop({MSG_INTERRUPTED});
    }
}

void end_process(int status) {
    flush_console();
    // Lost output is a failure even of a run that did everything else.
    if (const std::optional<platform::SystemError> lost = platform::finish_standard_output()) {
        print(MSG_OUTPUT_LOST);
        print_reason({"stdout", *lost});
        status = status == 0 ? -1 : status;
    }
    // A console window that closes with the process would take the report
    // with it, unread.
    platform::hold_console_window(MSG_PRESS_A_KEY.bytes());
    platform::exit_process(status);
}
