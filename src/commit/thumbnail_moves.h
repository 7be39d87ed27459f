// SPDX-License-Identifier: MIT
// The moves of thumbnails within pic's file system: out of pic into the
// tidy's own holding folder, out of an earlier tidy's into it, and back
// into pic. A file system that cannot rename without replacing (NFS, FUSE
// clients built on libfuse 2) says so to the first such move; learned once
// a run, every later move into the tidy's own folder is one plain rename,
// kept from any name taken there by the names placed so far. Until the
// first move has told, the others wait for it: the workers start their
// moves at once, and each would otherwise be refused in turn.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "folders.h"
#include "result.h"

// The run's moves, on any thread. All of them stay on pic's file system
// (a holding folder on another device ends the run before any change), so
// what one move learns of it holds for the others.
class ThumbnailMoves {
  public:
    explicit ThumbnailMoves(platform::Folders& disk) : disk_(disk) {}

    // Never over a name that is taken: into pic, where other programs write
    // without the lock, and out of an earlier holding folder.
    platform::Result<platform::Moved> move_keeping(const platform::Directory& from,
                                                   const std::string& name,
                                                   const platform::Directory& to,
                                                   bool listed_as_file);

    // Into the run's own fresh holding folder, under a name its caller has
    // claimed there (PlacedNames): nothing else writes in that folder under
    // the lock, so a file system that cannot rename without replacing is
    // given a plain rename.
    platform::Result<platform::Moved> move_into_own(const platform::Directory& from,
                                                    const std::string& name,
                                                    const platform::Directory& to,
                                                    bool listed_as_file);

  private:
    platform::Result<platform::Moved> move(const platform::Directory& from, const std::string& name,
                                           const platform::Directory& to, bool listed_as_file,
                                           platform::Replacing without_flag);
    // The move as it was asked, where the file system is not yet known to
    // refuse it; on a refusal, the same move made `without_flag`.
    platform::Result<platform::Moved> first_try(const platform::Directory& from,
                                                const std::string& name,
                                                const platform::Directory& to, bool listed_as_file,
                                                platform::Replacing without_flag);
    // What the moves have learnt of the flag that keeps a rename from
    // replacing: nothing yet, being asked by one move, taken, or refused.
    enum class Flag { unknown, asking, taken, refused };

    // The flagged move, and its retry without the flag where it is refused;
    // `learnt` is what the answers told of the flag, if anything.
    platform::Result<platform::Moved> flagged(const platform::Directory& from,
                                              const std::string& name,
                                              const platform::Directory& to, bool listed_as_file,
                                              platform::Replacing without_flag, Flag& learnt);
    // What is known of the flag, waiting while another move asks; unknown
    // where this move is to ask.
    Flag take_turn_to_ask();
    void done_asking(Flag learnt);

    platform::Folders& disk_;
    std::atomic<Flag> flag_{Flag::unknown};
    // Held while a move waits for the one asking.
    std::mutex asking_;
    std::condition_variable told_;
};

// The names moved into the run's own holding folder, or tried, by
// whichever worker moved them: a plain rename must never meet one, and a
// file is counted once, also where its move failed. Each is kept as a
// 64-bit hash of its bytes, 8 bytes a name as in the listings: a tidy of a
// million entries holds a hundred thousand. Two names of one hash, which
// the listings would take for one name too, leave the second thumbnail in
// pic.
class PlacedNames {
  public:
    // False where another move has had the name already.
    bool claim(const std::string& name);
    // The move that claimed `name` found nothing by it to move.
    void give_up(const std::string& name);

  private:
    std::mutex lock_;
    // In order; the hashes claimed since are in `recent_`, merged in once
    // there are many, so that neither a node a name nor a sort a claim is
    // paid.
    std::vector<std::uint64_t> sorted_;
    std::vector<std::uint64_t> recent_;
};
