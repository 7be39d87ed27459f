// SPDX-License-Identifier: MIT
// The command line and the working directory on POSIX.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "arguments.h"
#include "charset_conversion.h"
#include "console_posix.h"
#include "cp932.h"
#include "posix_calls.h"
#include "text_conversion.h"

namespace platform {

// POSIX tools know no other spelling of the options.
const std::string_view native_switch_prefix;

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    if (argc < 1) {
        return {};  // Started without even a program name.
    }
    return {argv + 1, argv + argc};
}

Status change_directory(const std::string& path) {
    if (chdir(path.c_str()) != 0) {
        return errno_error();
    }
    return {};
}

bool is_folder(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_file(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

Result<std::string> working_directory() {
    std::unique_ptr<char, decltype(&std::free)> path(getcwd(nullptr, 0), &std::free);
    if (!path) {
        return errno_error();
    }
    return std::string(path.get());
}

// An argument is text in the locale's character set, as it was typed; the
// console shows CP932 back in that character set. Bytes that are no text
// of it are shown as they are.
std::string argument_in_cp932(const std::string& argument) {
    const std::string codeset = locale_codeset();
    if (shows_cp932(codeset)) {
        return argument;
    }
    if (shows_utf8(codeset) || is_ascii(codeset)) {
        return is_utf8(argument) ? cp932::from_utf8(argument, '?') : argument;
    }
    return CharsetConversion("CP932//TRANSLIT", codeset.c_str())
        .convert(argument)
        .value_or(argument);
}

}  // namespace platform
