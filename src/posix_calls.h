// SPDX-License-Identifier: MIT
// What the POSIX files of the seam share: descriptors, interrupted calls
// tried again, and the folder of a path.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "files.h"
#include "result.h"

namespace platform {

// The error of the call that just failed, taken before anything else can
// call the system.
inline SystemError errno_error() {
    return {static_cast<std::uint32_t>(errno)};
}

inline int fd_of(const File& file) {
    return static_cast<int>(file.handle());
}

template <typename Call>
auto retry_on_interrupt(Call call) {
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) {
            return result;
        }
    }
}

// A record file made in the folder `directory` (AT_FDCWD: the working
// one), as create_record makes one.
Result<File> create_record_at(int directory, const char* name);

// The file that a call opened, or why it could not.
inline Result<File> wrap(int fd) {
    if (fd < 0) {
        return errno_error();
    }
    return File(fd);
}

// The identity, and the owner and mode, of a file as fstat saw them.
FileIdentity identity_of(const struct stat& info);
FileAccess access_of(const struct stat& info);

inline bool is_regular_file(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// The directory that holds `path`, for syncing it.
inline std::string directory_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Removes the name `name`; done also where nothing had it.
inline Status remove_now(const char* name) {
    if (unlink(name) == 0 || errno == ENOENT) {
        return {};
    }
    return errno_error();
}

}  // namespace platform
