// SPDX-License-Identifier: MIT
// The files on the disk behind the interface the logic is handed: each call
// the platform's function of its name.
#include <utility>

#include "file_system.h"
#include "internal_error.h"

namespace platform {

namespace {

// A file another Files opened (files kept in memory) has a handle the
// system never gave.
const File& own(const File& file) {
    if (file.opener()) {
        QXTIDY_BUG("a file not opened on the disk handed to the disk");
    }
    return file;
}

File& own(File& file) {
    own(std::as_const(file));
    return file;
}

// Null passes through unchecked, since create_new may be called without a file to be like; any
// other pointer gets the same check as a reference.
const File* own(const File* file) {
    return file ? &own(*file) : nullptr;
}

// Whatever is not a file (a name, a buffer, a size) is handed on as it is.
template <typename Other>
Other& own(Other& other) {
    return other;
}

}  // namespace

// Each call of the files' tables answered by the platform's function of its
// name, with every file handed to it checked to be the disk's own. The
// arguments come in their own parentheses, as the call's.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define PLATFORM_CALL(result, name, parameters, arguments)                                       \
    result DiskFileSystem::name parameters {                                                     \
        return [](auto&... given) -> result { return platform::name(own(given)...); } arguments; \
    }
#include "file_copies.def"
#include "files.def"
#undef PLATFORM_CALL
// NOLINTEND(bugprone-macro-parentheses)

bool DiskFileSystem::on_one_device(const Directory& a, const Directory& b) {
    const Result<FileIdentity> first = identity(a.file());
    const Result<FileIdentity> second = identity(b.file());
    return !first || !second || first->device == second->device;
}

}  // namespace platform
