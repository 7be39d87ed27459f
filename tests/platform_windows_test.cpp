// SPDX-License-Identifier: MIT
// The Windows side of the platform seam, against a real file system: each
// test works in a fresh temporary directory of its own.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "buffered_io.h"
#include "file_copies.h"
#include "file_names.h"
#include "file_system.h"
#include "files.h"
#include "locks.h"
#include "system_error.h"
#include "video_check.h"

namespace fs = std::filesystem;

namespace {

// Tests name their files relative to the working directory, which SetUp moves into root_. That
// directory belongs to the whole process, so two of these tests cannot share a process at the same
// time. The movie and pic folders exist before each test body starts.
class PlatformWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps runs side by side apart, and the test name keeps the tests of one
        // run apart.
        root_ = fs::temp_directory_path() /
                ("qxtidy-" + std::to_string(GetCurrentProcessId()) + "-" + test->name());
        // Process ids are reused, so a run that was cut short may have left a directory of this
        // very name. Removing a path that does not exist is no error.
        fs::remove_all(root_);
        fs::create_directories(root_ / "movie");
        fs::create_directories(root_ / "pic");
        previous_ = fs::current_path();
        fs::current_path(root_);
    }

    void TearDown() override {
        // Windows does not remove a directory that is some process's working directory, so the
        // test has to step out of root_ before the removal below.
        fs::current_path(previous_);
        // A read-only file resists an ordinary delete, and FreshFileRefusesWhatCannotBeRemoved
        // leaves one behind. Resetting the attributes first lets remove_all clear the tree.
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        fs::remove_all(root_);
    }

    // Binary mode keeps "\n" from becoming "\r\n", so the bytes on disk are the ones given. The
    // stream is a temporary that closes at the end of the statement, so no handle is left to
    // disturb a later open.
    static void write_file(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // A file that cannot be opened reads as an empty string, so comparing with non-empty contents
    // fails for a missing file too.
    static std::string read_file(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static platform::Directory open(const char* name) {
        platform::Result<platform::Directory> directory =
            platform::DiskFileSystem().open_directory(name);
        EXPECT_TRUE(directory.ok()) << name;
        return std::move(*directory);
    }

    // A share mode of 0 makes other opens for reading, writing or deleting fail with a sharing
    // violation until the handle is closed. The caller owns the handle and must close it before
    // reading the file back and before TearDown deletes the tree.
    static HANDLE hold_without_sharing(const fs::path& path) {
        return CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    }

    fs::path root_;
    fs::path previous_;
};

// CP932 spellings of names whose second byte is 0x5C, the backslash in ASCII.
struct TrailByteName {
    const char* cp932;
    const char* utf8;
};
// A check that goes byte by byte would take the second byte for a path separator. In the first
// entry 0x83 is a lead byte, so 0x5C belongs to ソ and the name holds no separator at all.
constexpr TrailByteName TRAIL_5C_NAMES[] = {
    {"\x83\x5C.flv", "ソ.flv"}, {"\x95\x5C.flv", "表.flv"}, {"\x90\x5C.flv", "申.flv"},
    {"\x94\x5C.flv", "能.flv"}, {"\x8F\x5C.flv", "十.flv"}, {"\x97\x5C.flv", "予.flv"},
    {"\x8D\x5C.flv", "構.flv"},
};

// On Windows a path built from a plain std::string is read in the process's narrow code page.
// Going through u8string makes it UTF-8 whatever that code page is.
fs::path utf8_path(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

TEST_F(PlatformWindows, PlainNamesAreReadAsShiftJis) {
    for (const TrailByteName& name : TRAIL_5C_NAMES) {
        EXPECT_TRUE(is_plain_name(name.cp932)) << name.utf8;
    }
    // The name is a std::string with an explicit length because one case holds a NUL: as a C
    // string, "a\0b" would end after the "a" and count as plain. The empty name and ".." are plain
    // as well, so a plain name is not necessarily the name of a file.
    const struct {
        std::string name;
        bool plain;
    } cases[] = {
        {"clip.flv", true},         {"", true},       {"..", true},
        {"a\\b.flv", false},        {"..\\x", false}, {"a/b.flv", false},
        {"clip.flv:stream", false}, {"C:x", false},   {std::string("a\0b", 3), false},
        {"clip\x83", false},      // a lead byte without its trail byte
        {"clip\x83\x7F", false},  // a trail byte out of range
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_plain_name(c.name), c.plain) << c.name;
    }
}

TEST_F(PlatformWindows, ReadingsAreTheNameDecodedFromCp932) {
    for (const TrailByteName& name : TRAIL_5C_NAMES) {
        // Comparing whole vectors also checks that there is exactly one reading. The bytes 83 5C
        // 2E 66 6C 76 must give "ソ.flv" and nothing beside it.
        EXPECT_EQ(name_readings(name.cp932), std::vector<std::string>{name.utf8});
    }
    EXPECT_EQ(name_readings("clip.flv"), std::vector<std::string>{"clip.flv"});
    // A lead byte at the very end cannot be decoded, and the result is no reading at all rather
    // than one with a substitute character.
    EXPECT_TRUE(name_readings("clip\x83").empty());
}

// What a look found, with a failure read as the run reads it.
platform::Probe probe(const platform::Directory& movie, const std::string& reading) {
    const platform::Result<platform::Looked> looked =
        platform::DiskFileSystem().probe_file(movie, reading);
    if (!looked) {
        // A failed look does not have to mean a missing video: a sharing violation, for one, comes
        // out as present.
        return probe_of_failure(looked.error());
    }
    return *looked == platform::Looked::file ? platform::Probe::present : platform::Probe::missing;
}

TEST_F(PlatformWindows, ProbeTellsPresentFromMissing) {
    write_file("movie/clip.flv", "video");
    write_file(utf8_path("movie/ソ.flv"), "video");
    // This name exists, but as a folder. The table expects missing for it, because only a file
    // counts as a video.
    fs::create_directory("movie/folder.flv");
    platform::Directory movie = open("movie");
    const struct {
        const char* reading;
        platform::Probe expected;
    } cases[] = {
        {"clip.flv", platform::Probe::present},
        {"CLIP.FLV", platform::Probe::present},  // matched without regard to case
        {"ソ.flv", platform::Probe::present},
        {"gone.flv", platform::Probe::missing},
        {"folder.flv", platform::Probe::missing},
        {"", platform::Probe::missing},  // movie itself
        // Found as the Win32 layer finds it, which drops trailing dots and spaces.
        {"clip.flv.", platform::Probe::present},
        {"clip.flv . ", platform::Probe::present},
        {"CON", platform::Probe::missing},  // no device is reached
        {"NUL", platform::Probe::missing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(probe(movie, c.reading), c.expected) << c.reading;
    }
}

TEST_F(PlatformWindows, VideoHeldOpenByAnotherProgramIsPresent) {
    write_file("movie/clip.flv", "video");
    HANDLE holder = hold_without_sharing("movie/clip.flv");
    // Without the hold the probe would succeed in the ordinary way and the test would prove
    // nothing, so it stops here if the open failed.
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(probe(open("movie"), "clip.flv"), platform::Probe::present);
    CloseHandle(holder);
}

// The codes only Windows gives: a name it cannot hold is not there; a file
// another program holds is there.
TEST(FailedLookOnWindows, ReadsTheCodesOnlyWindowsGives) {
    EXPECT_EQ(probe_of_failure({ERROR_INVALID_NAME}), platform::Probe::missing);
    EXPECT_EQ(probe_of_failure({ERROR_SHARING_VIOLATION}), platform::Probe::present);
    EXPECT_EQ(probe_of_failure({ERROR_LOCK_VIOLATION}), platform::Probe::present);
    // An unreachable network path says nothing about the file itself, so the answer is neither
    // present nor missing.
    EXPECT_EQ(probe_of_failure({ERROR_BAD_NETPATH}), platform::Probe::uncertain);
}

TEST_F(PlatformWindows, RemovalTakesExactlyTheNamedFile) {
    write_file(utf8_path("pic/ソ.flv.jpg"), "jpeg");
    write_file("pic/other.jpg", "jpeg");
    fs::create_directory("pic/folder.jpg");
    platform::Directory pic = open("pic");
    EXPECT_TRUE(platform::DiskFileSystem().remove_file_in(pic, "ソ.flv.jpg").ok());
    // Removal reports success for a folder and leaves it standing, as the check at the end shows.
    // An ok result therefore does not prove that something was deleted, and the disk has to be
    // looked at.
    EXPECT_TRUE(platform::DiskFileSystem().remove_file_in(pic, "folder.jpg").ok());
    // The star is taken literally and not as a pattern. No file has this name, so the call
    // succeeds and other.jpg survives.
    EXPECT_TRUE(platform::DiskFileSystem().remove_file_in(pic, "*.jpg").ok());
    EXPECT_FALSE(fs::exists(utf8_path("pic/ソ.flv.jpg")));
    EXPECT_TRUE(fs::exists("pic/other.jpg"));
    EXPECT_TRUE(fs::is_directory("pic/folder.jpg"));
}

TEST_F(PlatformWindows, OnlyASearchableDirectoryOpens) {
    write_file("file", "x");
    platform::DiskFileSystem disk;
    EXPECT_TRUE(disk.open_directory("movie").ok());
    // The name exists here, so the refusal comes from its being a file, unlike the absent name on
    // the next line.
    EXPECT_FALSE(disk.open_directory("file").ok());
    EXPECT_FALSE(disk.open_directory("absent").ok());
    // A folder is no file to read, which no system error says.
    EXPECT_EQ(platform::open_for_reading("movie").error().code, 0u);
    // A missing name does carry a system error, one that is_not_there recognises, where the folder
    // above gives code 0.
    EXPECT_TRUE(platform::is_not_there(platform::open_for_reading("absent").error()));
}

TEST_F(PlatformWindows, FreshFileReplacesAStaleOneWithoutWritingThroughIt) {
    // A link planted under the name must not carry the writes to its target.
    write_file("elsewhere.txt", "stale contents");
    // Both names now lead to the same data. Had create_fresh opened and emptied the existing file,
    // elsewhere.txt would have changed with it.
    ASSERT_TRUE(CreateHardLinkW(L"tmp_list.txt", L"elsewhere.txt", nullptr));
    platform::Result<platform::File> file = platform::create_fresh("tmp_list.txt", nullptr);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(platform::write_all(*file, "new", 3).ok());
    ASSERT_TRUE(platform::close_checked(*file).ok());
    EXPECT_EQ(read_file("tmp_list.txt"), "new");
    EXPECT_EQ(read_file("elsewhere.txt"), "stale contents");
}

TEST_F(PlatformWindows, LockFileIsMadeOnlyWhereNothingHasItsName) {
    // A link planted under the lock's name is never written through: it is
    // there, so no lock is made, and taking it over reads it only.
    write_file("elsewhere.txt", "the user's own");
    ASSERT_TRUE(CreateHardLinkW(L"tmp_lock.txt", L"elsewhere.txt", nullptr));
    const platform::Result<std::optional<platform::File>> made =
        platform::create_locked("tmp_lock.txt", "held\n");
    ASSERT_TRUE(made.ok());
    // An ok result without a value means that the name was already in use, which is kept apart
    // from a failure.
    EXPECT_FALSE(made->has_value());
    {
        // The lock lives only in this block, so it is let go before elsewhere.txt is read back.
        platform::Result<platform::OpenedLock> lock = platform::open_locked("tmp_lock.txt", true);
        ASSERT_TRUE(lock.ok());
        ASSERT_EQ(lock->locking, platform::Locking::locked);
        // Even with the lock held, the opened file refuses writes, which is what protects the
        // contents behind the link.
        EXPECT_FALSE(platform::write_all(*lock->file, "x", 1).ok());
    }
    EXPECT_EQ(read_file("elsewhere.txt"), "the user's own");
}

TEST_F(PlatformWindows, MadeLockKeepsEveryOtherRunOut) {
    {
        // This lock stays alive to the end of the block, so the attempts below meet a file that is
        // really held.
        platform::Result<std::optional<platform::File>> lock =
            platform::create_locked("tmp_lock.txt", "held\n");
        ASSERT_TRUE(lock.ok());
        ASSERT_TRUE(lock->has_value());
        const platform::Result<std::optional<platform::File>> other =
            platform::create_locked("tmp_lock.txt", "other\n");
        ASSERT_TRUE(other.ok());
        EXPECT_FALSE(other->has_value());
        // A shared attempt is kept out just like an exclusive one. Both give an ok result whose
        // locking is taken, so a busy lock is an answer and not an error.
        for (const bool exclusive : {true, false}) {
            const platform::Result<platform::OpenedLock> taken =
                platform::open_locked("tmp_lock.txt", exclusive);
            ASSERT_TRUE(taken.ok());
            EXPECT_EQ(taken->locking, platform::Locking::taken);
        }
    }
    // The file outlives its lock, and its text shows that the second create_locked wrote nothing.
    // Once the holder is gone, the same name can be locked again below.
    EXPECT_EQ(read_file("tmp_lock.txt"), "held\n");
    platform::Result<platform::OpenedLock> lock = platform::open_locked("tmp_lock.txt", true);
    ASSERT_TRUE(lock.ok());
    ASSERT_EQ(lock->locking, platform::Locking::locked);
    // The call gets the locked file as well as its name, so the removal happens while the lock is
    // still held.
    EXPECT_TRUE(platform::remove_locked("tmp_lock.txt", *lock->file).ok());
    EXPECT_FALSE(fs::exists("tmp_lock.txt"));
}

TEST_F(PlatformWindows, FreshFileRefusesWhatCannotBeRemoved) {
    write_file("read_only.txt", "kept");
    SetFileAttributesW(L"read_only.txt", FILE_ATTRIBUTE_READONLY);
    fs::create_directory("folder.txt");
    // The old file has to go before a fresh one can take its name. Where it cannot be removed, the
    // call fails instead of writing into what is there.
    EXPECT_FALSE(platform::create_fresh("read_only.txt", nullptr).ok());
    EXPECT_FALSE(platform::create_fresh("folder.txt", nullptr).ok());
    EXPECT_EQ(read_file("read_only.txt"), "kept");
}

TEST_F(PlatformWindows, FreshFileTakesOverTheListsAttributes) {
    write_file("qx_flv_list.dat", "list");
    // A newly made file is not hidden by default, so finding this attribute on tmp_list.txt shows
    // that it came from the list.
    SetFileAttributesW(L"qx_flv_list.dat", FILE_ATTRIBUTE_HIDDEN);
    platform::Result<platform::File> list = platform::open_for_reading("qx_flv_list.dat");
    ASSERT_TRUE(list.ok());
    platform::Result<platform::File> file = platform::create_fresh("tmp_list.txt", &*list);
    ASSERT_TRUE(file.ok());
    EXPECT_NE(GetFileAttributesW(L"tmp_list.txt") & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// The DACL of a file as SDDL, its protection included.
std::wstring dacl_of(const wchar_t* name) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(name, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return L"none";
    }
    wchar_t* text = nullptr;
    std::wstring sddl;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        sddl = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return sddl;
}

// A restrictive, protected DACL on the list is the new list's, not the one
// the folder would give it.
TEST_F(PlatformWindows, FreshFileTakesOverTheListsDacl) {
    write_file("qx_flv_list.dat", "list");
    PSECURITY_DESCRIPTOR wanted = nullptr;
    // The P marks the DACL as protected, which keeps the folder's entries from being inherited.
    // The two entries give the owner full access and the system account read access.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:P(A;;FA;;;OW)(A;;FR;;;SY)", SDDL_REVISION_1, &wanted, nullptr));
    // The outcome is stored first so that the descriptor is freed on every path, the skip below
    // included.
    const BOOL set = SetFileSecurityW(L"qx_flv_list.dat", DACL_SECURITY_INFORMATION, wanted);
    LocalFree(wanted);
    // Wine answers success and keeps a DACL of its own making.
    if (!set || dacl_of(L"qx_flv_list.dat").find(L"D:P") != 0) {
        GTEST_SKIP() << "the file system here does not keep the DACL it is given";
    }
    platform::Result<platform::File> list = platform::open_for_reading("qx_flv_list.dat");
    ASSERT_TRUE(list.ok());
    platform::Result<platform::File> file = platform::create_fresh("tmp_list.txt", &*list);
    ASSERT_TRUE(file.ok());
    // The DACLs are compared after this copy, so the check covers what both calls leave behind.
    EXPECT_TRUE(platform::copy_extended_attributes(*file, *list).empty());
    // Both sides are read back from disk, since the system may spell a DACL differently from the
    // text it was made from. Two failed queries cannot match by accident, because the list's DACL
    // was already seen to start with "D:P".
    EXPECT_EQ(dacl_of(L"tmp_list.txt"), dacl_of(L"qx_flv_list.dat"));
}

TEST_F(PlatformWindows, ReplacementPutsTheNewFileInPlace) {
    write_file("qx_flv_list.dat", "old");
    write_file("tmp_list.txt", "new");
    const platform::Result<platform::Replaced> replaced =
        platform::replace_file("tmp_list.txt", "qx_flv_list.dat");
    ASSERT_TRUE(replaced.ok());
    // The result has two levels: the outer one says whether the replacement took place, and
    // durable carries a result of its own.
    EXPECT_TRUE(replaced->durable.ok());
    EXPECT_EQ(read_file("qx_flv_list.dat"), "new");
    EXPECT_FALSE(fs::exists("tmp_list.txt"));
}

TEST_F(PlatformWindows, ReplacementGivesUpWhileTheListIsHeld) {
    write_file("qx_flv_list.dat", "old");
    write_file("tmp_list.txt", "new");
    HANDLE holder = hold_without_sharing("qx_flv_list.dat");
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(platform::replace_file("tmp_list.txt", "qx_flv_list.dat").ok());
    // The holder shares nothing, so while it is open read_file would get an empty string. It has
    // to be closed before the contents are checked.
    CloseHandle(holder);
    EXPECT_EQ(read_file("qx_flv_list.dat"), "old");
    EXPECT_EQ(read_file("tmp_list.txt"), "new");
}

// Failing to open and failing to identify both end as an empty optional. The file is closed on
// return, so the identities are compared without a handle keeping either file open.
std::optional<platform::FileIdentity> identity_of(const char* name) {
    const platform::Result<platform::File> file = platform::open_for_reading(name);
    const platform::Result<platform::FileIdentity> identity =
        file ? platform::identity(*file) : file.error();
    return identity ? std::optional(*identity) : std::nullopt;
}

TEST_F(PlatformWindows, IdentityFollowsTheFile) {
    write_file("a", "one");
    // The contents equal those of "a", so a difference in identity can only come from the files
    // themselves.
    write_file("b", "one");
    std::optional<platform::FileIdentity> a = identity_of("a");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(identity_of("a"), a);
    EXPECT_NE(identity_of("b"), a);
    EXPECT_FALSE(identity_of("absent").has_value());
}

TEST_F(PlatformWindows, TextRulesFoldOnlyCrLfAndKeepCtrlZ) {
    // The literal is split after \x1A because a hex escape takes in every hex digit that follows,
    // and "b" is one.
    write_file("text", std::string("a\x1A"
                                   "b\r\nc\rd\n\r\ne\x1A"));
    platform::Result<platform::File> file = platform::open_for_reading("text");
    ASSERT_TRUE(file.ok());
    platform::DiskFileSystem disk;
    ByteReader text(disk, std::move(*file), "text", true);
    std::string bytes;
    // The byte is held in an int so that END_OF_FILE stays distinct from every byte value;
    // narrowing it before the comparison could end the loop early.
    for (int byte = text.get(); byte != END_OF_FILE; byte = text.get()) {
        bytes.push_back(static_cast<char>(byte));
    }
    // Each "\r\n" has become "\n", the lone "\r" before "d" is kept, and neither Ctrl-Z ends the
    // text: the first has more bytes after it and the last is itself returned.
    EXPECT_EQ(bytes, std::string("a\x1A"
                                 "b\nc\rd\n\ne\x1A"));
}

TEST_F(PlatformWindows, TextWritesEndLinesWithCrLf) {
    platform::Result<platform::File> file = platform::create_fresh("text", nullptr);
    ASSERT_TRUE(file.ok());
    platform::DiskFileSystem disk;
    ByteWriter text(disk, std::move(*file), true);
    for (char byte : std::string("a\nb\rc\nd")) {
        ASSERT_TRUE(text.put(byte));
    }
    ASSERT_TRUE(text.finish(true));
    // Only the two "\n" grow, so the 7 bytes put in become 9. The lone "\r" stays as it is, and no
    // line end is added after the final "d".
    EXPECT_EQ(read_file("text"), "a\r\nb\rc\r\nd");
}

}  // namespace
