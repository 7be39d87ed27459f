// SPDX-License-Identifier: MIT
// What the test libraries preloaded into the tool in place of rename()
// share: which rename is the list's, and the mark that tells the test the
// library reached the tool (a static program takes none).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace preload {

// Whether `path` names qx_flv_list.dat, here or in another folder.
inline bool names_the_list(const char* path) {
    const char* list = "qx_flv_list.dat";
    const std::size_t length = std::strlen(path);
    const std::size_t list_length = std::strlen(list);
    return length >= list_length && std::strcmp(path + length - list_length, list) == 0 &&
           (length == list_length || path[length - list_length - 1] == '/');
}

// Makes the empty file named by the environment variable `variable`, where
// it is set.
inline void mark(const char* variable) {
    if (const char* path = std::getenv(variable)) {
        const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
        }
    }
}

}  // namespace preload
