// SPDX-License-Identifier: MIT
// Preloaded into the tool by a test: the rename of the new list over
// qx_flv_list.dat is done, then answered as failed, as an NFS or SMB client
// answers when the server's reply is lost. The file named by
// QXTIDY_LOST_REPLY_MARK is made once that happened, so that the test knows
// the preload reached the tool (a static program takes none).
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool names_the_list(const char* path) {
    const char* list = "qx_flv_list.dat";
    const std::size_t length = std::strlen(path);
    const std::size_t list_length = std::strlen(list);
    return length >= list_length && std::strcmp(path + length - list_length, list) == 0 &&
           (length == list_length || path[length - list_length - 1] == '/');
}

void mark() {
    if (const char* mark = std::getenv("QXTIDY_LOST_REPLY_MARK")) {
        const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
        }
    }
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    const int result = real(from, to);
    if (result == 0 && names_the_list(to)) {
        mark();
        errno = EIO;
        return -1;
    }
    return result;
}
