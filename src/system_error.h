// SPDX-License-Identifier: MIT
// Why a call to the system failed, as the system said it, and what such a
// failure tells about the name it was asked about.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Why a call of this seam failed, as the system said it: errno on POSIX,
// GetLastError() on Windows. 0 when no system call failed and the seam
// itself refused: a name that is no regular file, where one must be read.
struct SystemError {
    std::uint32_t code = 0;
};

// The system's own words for `error`, in the user's language where the
// system has them, as CP932 bytes for the console; empty for code 0.
std::string error_text(SystemError error);

// Whether a failed look at a name says that nothing is there by that name:
// ENOENT and ENOTDIR on POSIX; ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND and
// ERROR_INVALID_NAME (a name Windows cannot hold) on Windows. Every other
// failure says nothing about the name.
bool is_not_there(SystemError error);

// Whether a failed look says that another program holds the file open (a
// sharing violation on Windows): it is there.
bool is_held_open(SystemError error);

// Whether a failed replacement or removal says that another program has
// the file open (a player): a sharing or lock violation on Windows, EBUSY
// or ETXTBSY on POSIX (a share's server that replaces no file held open).
bool is_in_use(SystemError error);

// Whether a failed creation says that this user may not write in the
// folder, or that nothing can be written there (a read-only share or
// medium): EACCES, EPERM and EROFS on POSIX; ERROR_ACCESS_DENIED and
// ERROR_WRITE_PROTECT on Windows.
bool is_write_refused(SystemError error);

// Whether a failure says that a share, or the disk under it, did not answer:
// EIO, ENOTCONN, EHOSTDOWN, EHOSTUNREACH, ENETDOWN, ENETUNREACH, ETIMEDOUT,
// ECONNABORTED, ECONNRESET and ESTALE on POSIX; on Windows the network's errors
// (ERROR_NETNAME_DELETED, ERROR_BAD_NETPATH, ERROR_UNEXP_NET_ERR,
// ERROR_SEM_TIMEOUT and their like) and a device that is gone.
bool is_no_answer(SystemError error);

// Access denied, as the system says it: the reason given for a path that is
// not looked up, since it would lead out of its directory.
extern const SystemError access_denied;

// A name that something already has, as the system says it: the reason a
// file stays where it was to be moved to a name that is taken.
extern const SystemError name_exists;

// Whether a failed call says that no file can have the name there (too
// long, not in the file system's encoding): about a spelling no listing
// showed, that nothing has it.
bool no_file_can_have_name(SystemError error);

// What a failed move that was not to replace says of the file system: that
// it has no such move (`certain`: ENOSYS, EOPNOTSUPP), that it may have none
// or refused the name (`unsure`: EINVAL, as NFS and FUSE clients answer
// both), or nothing of the kind (`none`, always on Windows, which moves
// without replacing in its one call).
enum class NoReplaceRefusal { none, certain, unsure };
NoReplaceRefusal no_replace_refusal(SystemError error);

}  // namespace platform
