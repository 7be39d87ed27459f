// SPDX-License-Identifier: MIT
// pic/.qxtidy-removed/last-tidy.txt, in record.h's format: the hold the
// last tidy made, and what became of it and of the holds before it.
// commit.h says in which state it is written, and by which step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_system.h"

inline constexpr const char* HOLDING_FOLDER = ".qxtidy-removed";

// Inside HOLDING_FOLDER, beside the holds.
inline constexpr const char* LAST_TIDY_NAME = "last-tidy.txt";

// What an undo has done with the last tidy's hold.
enum class UndoState { none, bringing_back, done };

// The kinds of the file's fields, as last_tidy.def names them.
namespace last_tidy_field {
using hold_name = std::string;
using count = std::int32_t;
using undo_state = UndoState;
using hold_names = std::vector<std::string>;
}  // namespace last_tidy_field

// pic/.qxtidy-removed/last-tidy.txt: the hold the last tidy made, and what
// became of it and of the holds before it. Only a run under the
// collection's lock writes it, each time whole. Its fields are
// last_tidy.def's.
struct LastTidy {
    using Undo = UndoState;

#define LAST_TIDY_FIELD(kind, member, key) last_tidy_field::kind member{};
#include "last_tidy.def"
#undef LAST_TIDY_FIELD

    // Thumbnails the undo could not bring back: missing, or still held.
    std::int32_t not_back() const {
        return undo == Undo::none ? 0 : thumbnails - back;
    }
    // Whether a hold is left to bring back or to delete: the file goes once
    // nothing is.
    bool says_something() const;

    bool operator==(const LastTidy&) const = default;
};

// What a tidy's own run knows of the holds at its commit, under the lock it
// still holds, which a recovery finds out again: what is left unknown is
// looked at on the disk.
struct KnownHolds {
    // Earlier holds a thumbnail could not be carried out of, released but
    // not deleted yet.
    std::vector<std::string> kept;
    // How many thumbnails the run moved into its hold.
    std::optional<std::int32_t> thumbnails;
    // The holds in pic's HOLDING_FOLDER but the run's own, as listed when
    // it made its own.
    std::optional<std::vector<std::string>> others;
    // The last-tidy file as the run last read or wrote it.
    std::optional<LastTidy> last;
};

// The last-tidy file as it is; one that is not there, or is no whole
// record, names nothing (every hold is then one that nothing names). One
// that cannot be read ends the run.
LastTidy read_last_tidy(platform::FileSystem& disk);

// Puts `last` in the last-tidy file's place in one step, inside `pic`'s
// HOLDING_FOLDER; where it names nothing, the file goes instead, and
// HOLDING_FOLDER once empty. Ends the run where it cannot.
void write_last_tidy(platform::FileSystem& disk, const platform::Directory& pic,
                     const LastTidy& last);

// The path of `name` inside pic's HOLDING_FOLDER, as the run shows it.
std::string held_path(std::string_view name);
