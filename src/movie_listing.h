// SPDX-License-Identifier: MIT
// One listing of movie, read at the start of the entry pass, so that most
// entries are found without a system call of their own: on a network share
// each such call is a round trip, where one listing answers for all. Only a
// fixed-size hash of each name's spelling key is kept, or of the name's own
// bytes where they stand for its key: most names then cost no key at all,
// in the listing or in the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_names.h"
#include "folders.h"
#include "name_escapes.h"

class MovieListing {
  public:
    // Lists `movie` once, its names read as its file system's client
    // spells them, with room made at once for about `expected_names` (the
    // list's entries): a vector of a million hashes grown step by step
    // leaves its earlier copies behind as holes in the heap, as large again.
    MovieListing(platform::Folders& disk, const platform::Directory& movie,
                 std::size_t expected_names = 0);
    MovieListing(platform::Folders& disk, const platform::Directory& movie, NameEscapes escapes,
                 std::size_t expected_names = 0);
    // Lists movie again, just before the first thumbnail is taken out, for
    // the entries `known` (the first listing) does not show: a name absent
    // from both complete listings is not there, which on a share spares each
    // gone entry a look of its own. Only the names of keys that `known` does
    // not show as files are kept: those it answers need no second word.
    MovieListing(platform::Folders& disk, const platform::Directory& movie,
                 const MovieListing& known);

    // Whether the listing was read to its end. One that failed part way
    // answers no name, so every entry is probed as if there were none.
    bool complete() const { return complete_; }

    // Whether movie holds no name at all but those a system leaves in any
    // folder (desktop.ini, Thumbs.db, .DS_Store): an unmounted share, say.
    bool holds_nothing() const { return complete_ && names_ == 0; }

    // Whether a key the listing lacks is surely not in movie: the listing
    // was read to its end, gave every name it holds a key, and spells names
    // as they are looked up (no client that escapes them).
    bool shows_every_name() const {
        return complete_ && keyed_every_name_ && escapes_ == NameEscapes::none;
    }

    // Which names movie was seen to hold, for the spellings an entry the
    // listing lacks is looked for under.
    HeldNames held_names() const;

    enum class Listed {
        // A file, not a folder, has a name of this key.
        file,
        // A name of this key is there, but the listing did not say what it
        // is (a link, or a name of unknown kind among names of known kinds):
        // only a look at the entry itself can tell. Where the file system
        // gives no kinds at all (gvfs), a name counts as a file: looking at
        // each would double the round trips of every run.
        unsure,
        absent
    };

    // Whether the listing holds a file of exactly these bytes: an entry
    // found so needs no key. A name the listing keeps by its key is found
    // so where the bytes are that key.
    bool lists_file_named(std::string_view name) const;

    // What the listing holds under this spelling key. Two keys sharing a
    // hash can only make an entry look present, which keeps it; never the
    // other way.
    Listed look_up(std::string_view key) const;

    // How movie's client is to be asked for a name.
    NameEscapes escapes() const { return escapes_; }

  private:
    void list(platform::Folders& disk, const platform::Directory& movie);
    void add(std::string_view name, platform::NameKind kind);
    // The one hash kept of a name: of its bytes where they stand for its
    // key (taken_as_it_is), else of its key; nothing for a name without one.
    std::optional<std::uint64_t> hash_of(const std::string& name);
    Listed listed_by_hash(std::uint64_t hash) const;

    // Sorted hashes of the keys of files, of links, and of names of unknown
    // kind, which join one of the two once the listing is read. A name is
    // kept under the hash of its own bytes where they stand for its key.
    std::vector<std::uint64_t> files_;
    std::vector<std::uint64_t> unsure_;
    std::vector<std::uint64_t> untyped_;
    std::size_t names_ = 0;
    // The listing whose files this one leaves out; none for a first one.
    const MovieListing* known_ = nullptr;
    NameEscapes escapes_;
    bool complete_ = false;
    bool any_typed_ = false;
    bool any_not_utf8_ = false;
    bool keyed_every_name_ = true;
    // Some CP932 name was kept by its bytes, which a key found under no
    // hash of its own is then written in, to be looked up as those bytes.
    bool any_cp932_as_it_is_ = false;
};

// The names in pic, listed once, so that a gone video's thumbnail is found
// under the spelling pic holds (another letter case, NFD, a variant
// character), and so that a spelling pic cannot hold is never sent to it: on
// a share every removal waits for the one before it, and a name the share
// cannot convert may stall it.
class PicListing {
  public:
    // Room is made as for a MovieListing.
    PicListing(platform::Folders& disk, const platform::Directory& pic,
               std::size_t expected_names = 0);
    PicListing(platform::Folders& disk, const platform::Directory& pic, NameEscapes escapes,
               std::size_t expected_names = 0);

    // Whether the listing was read to its end; one that failed answers
    // nothing.
    bool complete() const { return complete_; }

    // The names in pic, folders left out, whose spelling key is `key`, as
    // its client is asked for them: a name that is its own key, and any
    // other UTF-8 name; a name that is no UTF-8 only when it is `spelling`
    // itself.
    std::vector<std::string> spelled(std::string_view key, std::string_view spelling) const;

    // Which names pic was seen to hold.
    HeldNames held_names() const;

    // Whether the listing, read to its end with the kind of every name,
    // showed `asked` (a name as spelled() gives it) as no folder. Only the
    // names' hashes are kept, so another name of the same 64-bit hash is
    // taken for it, as a removal takes it.
    bool lists_as_file(std::string_view asked) const;

    // Whether the listing, read to its end, showed `asked` (a name as
    // spelled() gives it), of whatever kind but a folder; by its hash, as
    // lists_as_file.
    bool lists(std::string_view asked) const;

    // How pic's client is to be asked for a name.
    NameEscapes escapes() const { return escapes_; }

  private:
    struct Named {
        std::uint64_t hash;
        std::string name;
    };
    // Only what a name cannot be told from is kept, so that a pic of
    // ordinary names costs 8 bytes a name: in one vector, the hashes of the
    // names that are their own key (most are: NFC, no variant characters, no
    // capitals) and of the bytes of names that are no UTF-8 (a thumbnail is
    // removed under those only as the list spells it), one vector so that
    // room is made for both at once; and in full the UTF-8 names of another
    // spelling, as listed, by the hash of their key. Sorted.
    std::vector<std::uint64_t> hashes_;
    std::vector<Named> spelled_otherwise_;
    NameEscapes escapes_;
    bool complete_ = false;
    bool any_not_utf8_ = false;
    // Every name came with its kind (none was unknown).
    bool typed_ = true;
};

// The spelling key of a name as a file system holds it: UTF-8 where it is
// valid UTF-8, else CP932; nothing for a name that is neither.
std::optional<std::string> key_of_file_name(std::string_view name);
