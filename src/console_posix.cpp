// SPDX-License-Identifier: MIT
// POSIX side of the console: standard output and standard error in the
// character set of the user's locale; as they are in a Shift_JIS locale.
#include "console_posix.h"

#include <fcntl.h>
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
#include <initializer_list>
#include <memory>
#include <optional>

#include "console.h"
#include "cp932.h"

namespace platform {

namespace {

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
        if (OutputText* text = output_text()) {
            note(write_fully(fd_, text->convert(bytes)));
        } else {
            note(write_fully(fd_, bytes));
        }
    }

    void finish() {
        if (OutputText* text = output_text()) {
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

    OutputText* output_text() {
        if (!decided_) {
            decided_ = true;
            text_ = output_text_for(locale_codeset(), isatty(fd_) == 1);
        }
        return text_.get();
    }

    int fd_;
    std::optional<SystemError> error_;
    bool decided_ = false;
    std::unique_ptr<OutputText> text_;
};

bool upper_case_is_one_of(std::string_view codeset, std::initializer_list<std::string_view> names) {
    std::string upper(codeset);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return std::find(names.begin(), names.end(), upper) != names.end();
}

ConsoleStream standard_output(STDOUT_FILENO);
ConsoleStream standard_error(STDERR_FILENO);

}  // namespace

// ASCII cannot show the messages at all, and most terminals and viewers
// show UTF-8 whatever the locale says.
OutputText::OutputText(std::string_view codeset) : target_(Target::utf8) {
    if (shows_cp932(codeset)) {
        target_ = Target::cp932;
    } else if (!shows_utf8(codeset) && !is_ascii(codeset)) {
        auto conversion =
            std::make_unique<CharsetConversion>(std::string(codeset).c_str(), "UTF-8");
        if (conversion->usable()) {
            target_ = Target::other;
            conversion_ = std::move(conversion);
        }
    }
}

std::string OutputText::convert(std::string_view bytes) {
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

void OutputText::convert_text(std::string_view bytes, std::string& output) {
    std::string input = held_ + std::string(bytes);
    held_.clear();
    std::string_view rest = input;
    while (!rest.empty()) {
        // A run of ASCII is its own text in UTF-8 and in CP932 alike.
        if (target_ != Target::other) {
            const std::size_t ascii = cp932::ascii_prefix(rest);
            output.append(rest.substr(0, ascii));
            rest.remove_prefix(ascii);
            if (rest.empty()) {
                return;
            }
        }
        cp932::Character character = cp932::first_character(rest);
        if (character.kind == cp932::Character::Kind::incomplete) {
            held_.assign(rest);  // The first byte of a character.
            return;
        }
        if (character.kind != cp932::Character::Kind::character ||
            !append_shown(character.code_point, output)) {
            append_escaped(output, rest.substr(0, character.length));
        }
        rest.remove_prefix(character.length);
    }
}

bool OutputText::append_shown(char32_t code_point, std::string& output) {
    if (target_ == Target::utf8) {
        cp932::append_utf8(code_point, output);
        return true;
    }
    const std::optional<std::string> text = shown(code_point);
    if (text) {
        output += *text;
    }
    return text.has_value();
}

// For a target other than UTF-8, which append_shown writes itself.
std::optional<std::string> OutputText::shown(char32_t code_point) {
    // A CP932 terminal gets each character as iconv writes it back, which is
    // one code where CP932 has several for it.
    if (target_ == Target::cp932) {
        return cp932::from_code_point(code_point);
    }
    return conversion_->convert_next(cp932::utf8_of(code_point));
}

std::string OutputText::finish() {
    std::string output;
    append_escaped(output, held_);
    held_.clear();
    // A character set with shift states is brought back to its initial one.
    if (conversion_) {
        output += conversion_->finish();
    }
    return output;
}

std::string locale_codeset() {
    // newlocale leaves the process's locale alone: nothing but this display
    // depends on the environment.
    locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t{});
    if (locale == locale_t{}) {
        return {};
    }
    // Asked through this thread's locale: a static glibc's nl_langinfo_l
    // answers the C locale's character set whatever locale it is given.
    locale_t previous = uselocale(locale);
    std::string codeset = nl_langinfo(CODESET);
    uselocale(previous);
    freelocale(locale);
    return codeset;
}

std::unique_ptr<OutputText> output_text_for(std::string_view codeset, bool terminal) {
    if (shows_cp932(codeset) && !terminal) {
        return nullptr;
    }
    return std::make_unique<OutputText>(codeset);
}

bool shows_cp932(std::string_view codeset) {
    return upper_case_is_one_of(
        codeset, {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J", "MS_KANJI"});
}

bool shows_utf8(std::string_view codeset) {
    return upper_case_is_one_of(codeset, {"UTF-8", "UTF8"});
}

bool is_ascii(std::string_view codeset) {
    return codeset.empty() ||
           upper_case_is_one_of(codeset, {"ANSI_X3.4-1968", "ASCII", "US-ASCII", "646"});
}

bool open_missing_standard_streams() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor is the one closed; it is no descriptor
        // of the run's, so it is not marked close-on-exec.
        const int null = open("/dev/null", O_RDWR | O_NOCTTY);
        if (null != fd) {
            return false;
        }
    }
    return true;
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

// A terminal's window does not close with the program run in it.
void hold_console_window(std::string_view) {}

void exit_process(int status) {
    standard_error.finish();
    std::exit(status);
}

}  // namespace platform
