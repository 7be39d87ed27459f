// SPDX-License-Identifier: MIT
#include "thumbnail_moves.h"

#include "system_error.h"

platform::Result<platform::Moved> ThumbnailMoves::move_keeping(const platform::Directory& from,
                                                               const std::string& name,
                                                               const platform::Directory& to,
                                                               bool listed_as_file) {
    return move(from, name, to, listed_as_file, platform::Replacing::never_without_flag);
}

platform::Result<platform::Moved> ThumbnailMoves::move_into_own(const platform::Directory& from,
                                                                const std::string& name,
                                                                const platform::Directory& to,
                                                                bool listed_as_file) {
    return move(from, name, to, listed_as_file, platform::Replacing::plain);
}

// A move the system answered failed but did all the same (a share that
// lost its reply) is a move: `name` is not there in `from` any more and
// `to` has it. Looked at only after a failure.
platform::Result<platform::Moved> ThumbnailMoves::move(const platform::Directory& from,
                                                       const std::string& name,
                                                       const platform::Directory& to,
                                                       bool listed_as_file,
                                                       platform::Replacing without_flag) {
    const platform::Result<platform::Moved> moved =
        first_try(from, name, to, listed_as_file, without_flag);
    if (moved) {
        return moved;
    }
    const platform::Result<platform::Looked> left = disk_.look_up_path(from, name);
    if (!left && platform::is_not_there(left.error()) && disk_.file_exists_in(to, name)) {
        return platform::Moved::moved;
    }
    return moved;
}

// EINVAL may also be a name the file system refuses: the flag is given up
// for the run only once the same move without it was done.
platform::Result<platform::Moved> ThumbnailMoves::first_try(const platform::Directory& from,
                                                            const std::string& name,
                                                            const platform::Directory& to,
                                                            bool listed_as_file,
                                                            platform::Replacing without_flag) {
    if (refuses_no_replace_.load(std::memory_order_relaxed)) {
        return disk_.move_file(from, name, to, name, listed_as_file, without_flag);
    }
    const platform::Result<platform::Moved> moved =
        disk_.move_file(from, name, to, name, listed_as_file, platform::Replacing::never);
    const platform::NoReplaceRefusal refusal =
        moved ? platform::NoReplaceRefusal::none : platform::no_replace_refusal(moved.error());
    if (refusal == platform::NoReplaceRefusal::none) {
        return moved;
    }
    // Listed or looked at already by the first call.
    const platform::Result<platform::Moved> retried =
        disk_.move_file(from, name, to, name, true, without_flag);
    if (refusal == platform::NoReplaceRefusal::certain ||
        (retried && *retried == platform::Moved::moved)) {
        refuses_no_replace_.store(true, std::memory_order_relaxed);
    }
    return retried;
}

bool PlacedNames::claim(const std::string& name) {
    const std::lock_guard<std::mutex> hold(lock_);
    return names_.insert(name).second;
}

void PlacedNames::give_up(const std::string& name) {
    const std::lock_guard<std::mutex> hold(lock_);
    names_.erase(name);
}
