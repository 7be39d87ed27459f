// SPDX-License-Identifier: MIT
// POSIX side of the console: standard output and standard error, converted
// for a terminal whose locale is not Shift_JIS, as they are otherwise.
#include "console_posix.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform.h"

namespace platform {

namespace {

const iconv_t NO_CONVERSION = reinterpret_cast<iconv_t>(-1);

bool is_lead_byte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool is_trail_byte(unsigned char byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// The bytes of the character at the start of `bytes` that did not convert:
// both bytes of a double-byte character, else the one byte.
std::size_t unconvertible_length(std::string_view bytes) {
    bool pair = bytes.size() >= 2 && is_lead_byte(static_cast<unsigned char>(bytes[0])) &&
                is_trail_byte(static_cast<unsigned char>(bytes[1]));
    return pair ? 2 : 1;
}

void append_escaped(std::string& output, std::string_view bytes) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (char byte : bytes) {
        unsigned char value = static_cast<unsigned char>(byte);
        output += "\\x";
        output += HEX[value >> 4];
        output += HEX[value & 0x0F];
    }
}

// A control byte in an entry name would reach the terminal as a command (ESC
// starts an escape sequence), so on a terminal it is shown as \xNN instead.
bool is_terminal_control(char byte) {
    unsigned char value = static_cast<unsigned char>(byte);
    return (value < 0x20 && value != '\n') || value == 0x7F;
}

// False when not all of the bytes could be written; errno says why.
bool write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            errno = written == 0 ? EIO : errno;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// One of the two standard streams. Whether it is converted is decided at its
// first write, once for the run.
class ConsoleStream {
  public:
    explicit ConsoleStream(int fd) : fd_(fd) {}

    void write(std::string_view bytes) {
        if (TerminalText* text = terminal_text()) {
            note(write_fully(fd_, text->convert(bytes)));
        } else {
            note(write_fully(fd_, bytes));
        }
    }

    void finish() {
        if (TerminalText* text = terminal_text()) {
            note(write_fully(fd_, text->finish()));
        }
    }

    // Finishes and closes the stream, as close_stdout does in coreutils: a
    // file system may report a failed write only then.
    std::optional<SystemError> close_stream() {
        finish();
        note(close(fd_) == 0 || errno == EINTR);
        return error_;
    }

  private:
    // Keeps the first failure; a broken stream has nowhere else to report it.
    void note(bool written) {
        if (!written && !error_) {
            error_ = SystemError{static_cast<std::uint32_t>(errno)};
        }
    }

    TerminalText* terminal_text() {
        if (!decided_) {
            decided_ = true;
            text_ = converter_for_terminal();
        }
        return text_.get();
    }

    std::unique_ptr<TerminalText> converter_for_terminal() const {
        if (!isatty(fd_)) {
            return nullptr;
        }
        std::string codeset = locale_codeset();
        // A Shift_JIS terminal gets the bytes as they are, but for control bytes.
        auto text =
            std::make_unique<TerminalText>(shows_cp932(codeset) ? "CP932" : codeset.c_str());
        return text->usable() ? std::move(text) : nullptr;
    }

    int fd_;
    std::optional<SystemError> error_;
    bool decided_ = false;
    std::unique_ptr<TerminalText> text_;
};

ConsoleStream standard_output(STDOUT_FILENO);
ConsoleStream standard_error(STDERR_FILENO);

}  // namespace

TerminalText::TerminalText(const char* codeset) : cd_(iconv_open(codeset, "CP932")) {}

TerminalText::~TerminalText() {
    if (usable()) {
        iconv_close(cd_);
    }
}

bool TerminalText::usable() const {
    return cd_ != NO_CONVERSION;
}

std::string TerminalText::convert(std::string_view bytes) {
    std::string output;
    for (;;) {
        std::size_t text =
            std::find_if(bytes.begin(), bytes.end(), is_terminal_control) - bytes.begin();
        convert_text(bytes.substr(0, text), output);
        if (text == bytes.size()) {
            return output;
        }
        append_escaped(output, held_);  // A lead byte cut off by the control byte.
        held_.clear();
        append_escaped(output, bytes.substr(text, 1));
        bytes.remove_prefix(text + 1);
    }
}

void TerminalText::convert_text(std::string_view bytes, std::string& output) {
    std::string input = held_ + std::string(bytes);
    held_.clear();
    std::array<char, 4096> buffer;
    char* in = input.data();
    std::size_t in_left = input.size();
    while (in_left > 0) {
        char* out = buffer.data();
        std::size_t out_left = buffer.size();
        std::size_t result = iconv(cd_, &in, &in_left, &out, &out_left);
        output.append(buffer.data(), static_cast<std::size_t>(out - buffer.data()));
        if (result != static_cast<std::size_t>(-1) || errno == E2BIG) {
            continue;
        }
        if (errno == EINVAL) {
            held_.assign(in, in_left);  // The first byte of a character.
            break;
        }
        std::size_t length = unconvertible_length(std::string_view(in, in_left));
        append_escaped(output, std::string_view(in, length));
        in += length;
        in_left -= length;
    }
}

std::string TerminalText::finish() {
    std::string output;
    append_escaped(output, held_);
    held_.clear();
    // A character set with shift states is brought back to its initial one.
    std::array<char, 16> buffer;
    char* out = buffer.data();
    std::size_t out_left = buffer.size();
    iconv(cd_, nullptr, nullptr, &out, &out_left);
    output.append(buffer.data(), static_cast<std::size_t>(out - buffer.data()));
    return output;
}

std::string locale_codeset() {
    // newlocale leaves the process's locale alone: nothing but this display
    // depends on the environment.
    locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t{});
    if (locale == locale_t{}) {
        return nl_langinfo(CODESET);  // An unknown locale is shown as the C locale.
    }
    std::string codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return codeset;
}

bool shows_cp932(std::string_view codeset) {
    static constexpr std::array<std::string_view, 6> CP932_NAMES{
        "SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J", "MS_KANJI"};
    std::string upper(codeset);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return std::find(CP932_NAMES.begin(), CP932_NAMES.end(), upper) != CP932_NAMES.end();
}

void write_standard_output(std::string_view bytes) {
    standard_output.write(bytes);
}

void write_standard_error(std::string_view bytes) {
    standard_error.write(bytes);
}

std::optional<SystemError> finish_standard_output() {
    return standard_output.close_stream();
}

void ignore_broken_pipe() {
    signal(SIGPIPE, SIG_IGN);
}

namespace {

// Lock-free, so that the handler may set it.
std::atomic<bool> interrupt_seen{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void note_interrupt(int) {
    interrupt_seen = true;
}

}  // namespace

void watch_interrupts() {
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    // Restarted, so that no call of the run fails with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal_number, &action, nullptr);
    }
}

bool interrupted() {
    return interrupt_seen;
}

void exit_process(int status) {
    standard_error.finish();
    std::exit(status);
}

}  // namespace platform
