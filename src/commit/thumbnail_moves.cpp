// SPDX-License-Identifier: MIT
#include "thumbnail_moves.h"

#include <algorithm>
#include <cstddef>

#include "spelling_key.h"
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

platform::Result<platform::Moved> ThumbnailMoves::first_try(const platform::Directory& from,
                                                            const std::string& name,
                                                            const platform::Directory& to,
                                                            bool listed_as_file,
                                                            platform::Replacing without_flag) {
    if (const Flag known = take_turn_to_ask(); known != Flag::unknown) {
        return disk_.move_file(from, name, to, name, listed_as_file,
                               known == Flag::refused ? without_flag : platform::Replacing::never);
    }
    // The others wait for this answer: they are let go however the move
    // ends, an exception included.
    struct Answered {
        ThumbnailMoves& moves;
        Flag learnt = Flag::unknown;
        ~Answered() { moves.done_asking(learnt); }
    } answered{*this};
    return flagged(from, name, to, listed_as_file, without_flag, answered.learnt);
}

// EINVAL may also be a name the file system refuses: the flag is given up
// for the run only once the same move without it was done.
platform::Result<platform::Moved> ThumbnailMoves::flagged(
    const platform::Directory& from, const std::string& name, const platform::Directory& to,
    bool listed_as_file, platform::Replacing without_flag, Flag& learnt) {
    const platform::Result<platform::Moved> moved =
        disk_.move_file(from, name, to, name, listed_as_file, platform::Replacing::never);
    const platform::NoReplaceRefusal refusal =
        moved ? platform::NoReplaceRefusal::none : platform::no_replace_refusal(moved.error());
    if (refusal == platform::NoReplaceRefusal::none) {
        learnt = Flag::taken;
        return moved;
    }
    // Listed or looked at already by the first call.
    const platform::Result<platform::Moved> retried =
        disk_.move_file(from, name, to, name, true, without_flag);
    if (refusal == platform::NoReplaceRefusal::certain ||
        (retried && *retried == platform::Moved::moved)) {
        learnt = Flag::refused;
    }
    return retried;
}

ThumbnailMoves::Flag ThumbnailMoves::take_turn_to_ask() {
    // Once it is known, every move asks nothing more of the others.
    if (const Flag known = flag_.load(); known == Flag::taken || known == Flag::refused) {
        return known;
    }
    std::unique_lock<std::mutex> hold(asking_);
    told_.wait(hold, [&] { return flag_.load() != Flag::asking; });
    const Flag known = flag_.load();
    if (known == Flag::unknown) {
        flag_.store(Flag::asking);
    }
    return known;
}

// A move that told nothing (a name the file system refused either way)
// leaves the question to the next one.
void ThumbnailMoves::done_asking(Flag learnt) {
    {
        const std::lock_guard<std::mutex> hold(asking_);
        flag_.store(learnt);
    }
    told_.notify_all();
}

namespace {

// How many hashes claimed lately are looked through one by one before they
// are merged into the ordered ones: about the square root of the hundred
// thousand a tidy of a million entries claims, where the looks and the
// merges cost about the same.
constexpr std::size_t RECENT_HASHES = 256;

}  // namespace

bool PlacedNames::claim(const std::string& name) {
    const std::uint64_t hash = spelling_hash(name);
    const std::lock_guard<std::mutex> hold(lock_);
    if (std::binary_search(sorted_.begin(), sorted_.end(), hash) ||
        std::find(recent_.begin(), recent_.end(), hash) != recent_.end()) {
        return false;
    }
    recent_.push_back(hash);
    if (recent_.size() == RECENT_HASHES) {
        std::sort(recent_.begin(), recent_.end());
        const auto middle = static_cast<std::ptrdiff_t>(sorted_.size());
        sorted_.insert(sorted_.end(), recent_.begin(), recent_.end());
        std::inplace_merge(sorted_.begin(), sorted_.begin() + middle, sorted_.end());
        recent_.clear();
    }
    return true;
}

void PlacedNames::give_up(const std::string& name) {
    const std::uint64_t hash = spelling_hash(name);
    const std::lock_guard<std::mutex> hold(lock_);
    if (const auto recent = std::find(recent_.begin(), recent_.end(), hash);
        recent != recent_.end()) {
        recent_.erase(recent);
        return;
    }
    if (const auto found = std::lower_bound(sorted_.begin(), sorted_.end(), hash);
        found != sorted_.end() && *found == hash) {
        sorted_.erase(found);
    }
}
