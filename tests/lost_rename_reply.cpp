// SPDX-License-Identifier: MIT
// Preloaded into the tool by a test: the rename of the new list over
// qx_flv_list.dat is done, then answered as failed, as an NFS or SMB client
// answers when the server's reply is lost. The file named by
// QXTIDY_LOST_REPLY_MARK is made once that happened, so that the test knows
// the preload reached the tool (a static program takes none).
#include <dlfcn.h>

#include <cerrno>

#include "list_rename_preload.h"

extern "C" int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    const int result = real(from, to);
    if (result == 0 && preload::names_the_list(to)) {
        preload::mark("QXTIDY_LOST_REPLY_MARK");
        errno = EIO;
        return -1;
    }
    return result;
}
