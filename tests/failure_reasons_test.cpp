// SPDX-License-Identifier: MIT
// Failures a user meets in a collection with the wrong owners or rights, each
// run end to end: the tool says what failed and the system's reason, loses
// nothing, and leaves the list where it was, with its owner. Runs as root,
// which can give files to other users and run the tool as one of them.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "collection.h"
#include "expected_output.h"
#include "messages.h"
#include "test_platform.h"

namespace {

constexpr uid_t USER = 65534;
constexpr gid_t GROUP = 65534;

std::string tidy_report() {
    return format_message(MSG_ENTRY_COUNT, 3) + read_report("a.flv") + missing_report("b.flv") +
           read_report("c.flv") + rewrite_report({2});
}

std::string failure(const Message& what) {
    return format_message(what) + format_message(MSG_SOME_ERROR);
}

const std::string LIST = entry_line("a.flv") + entry_line("b.flv") + entry_line("c.flv");
const std::string TIDIED = entry_line("a.flv") + entry_line("c.flv");
const std::vector<std::string> ALL_THUMBNAILS{"a.flv.jpg", "b.flv.jpg", "c.flv.jpg"};
const std::vector<std::string> KEPT_THUMBNAILS{"a.flv.jpg", "c.flv.jpg"};

// lchown acts on a symbolic link itself, not on the file it names, so a link's target has to be
// given away by its own path.
void change_owner(const std::filesystem::path& path, uid_t user, gid_t group) {
    if (lchown(path.c_str(), user, group) != 0) {
        throw std::runtime_error("lchown failed: " + path.string());
    }
}

void give_to_user(const std::filesystem::path& path) {
    change_owner(path, USER, GROUP);
}

// The collection and everything in it given to the user.
void give_all_to_user(const Collection& collection) {
    // The iterator yields what is inside the directory but not the directory itself, so that is
    // given separately. Without it the user could not create files at the top level.
    give_to_user(collection.dir());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(collection.dir())) {
        give_to_user(entry.path());
    }
}

struct Owner {
    uid_t user;
    gid_t group;
    mode_t mode;
    bool operator==(const Owner&) const = default;
};

// Follows symbolic links, unlike change_owner, so for a link it would report the target's owner.
// The mask drops the file type bits: a regular file's 0100644 becomes 0644, which the table can
// compare with.
Owner owner_of(const std::filesystem::path& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        throw std::runtime_error("stat failed: " + path.string());
    }
    return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

// `err` with the "%s" that a message of the table leaves in it, where the
// run names its folder, filled in with `folder`.
std::string naming_folder(std::string err, const std::filesystem::path& folder) {
    const std::size_t at = err.find("%s");
    return at == std::string::npos ? err : err.replace(at, 2, folder.string());
}

struct ReasonCase {
    const char* what;
    // Sets the collection up; returns where the list's contents live.
    std::function<std::string(const Collection&)> arrange;
    bool as_user;
    int status;
    std::string out;
    std::string err;
    std::string list_after;
    std::vector<std::string> thumbnails;
    // Who owns the file holding the list afterwards, if that is checked.
    std::optional<Owner> owner;
};

using table_cases::PrintTo;

class FailureReasons : public testing::TestWithParam<ReasonCase> {
  protected:
    void SetUp() override {
        if (geteuid() != 0) {
            // Skipping in SetUp also keeps the test's body from running, so no case is judged
            // without the rights it needs.
            GTEST_SKIP() << "needs root, to give files to another user";
        }
        for (const char* name : {"a.flv", "b.flv", "c.flv"}) {
            collection_.add_thumbnail(name);
        }
        collection_.add_video("a.flv");
        collection_.add_video("c.flv");
        collection_.write_list(LIST);
    }

    RunResult run(bool as_user) {
        LaunchOptions options;
        if (as_user) {
            // The numbers must stay equal to USER and GROUP. Clearing the supplementary groups
            // matters too: groups inherited from root could grant access that a case expects to be
            // refused.
            options.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        }
        return collection_.run(options);
    }

    Collection collection_;
};

TEST_P(FailureReasons, SaysWhyAndLosesNothing) {
    const ReasonCase& test_case = GetParam();
    const std::filesystem::path list = collection_.path(test_case.arrange(collection_));
    RunResult result = run(test_case.as_user);
    EXPECT_EQ(result.status, test_case.status);
    EXPECT_EQ(result.out, test_case.out);
    EXPECT_EQ(result.err, naming_folder(test_case.err, collection_.dir()));
    EXPECT_EQ(collection_.read_file(std::filesystem::relative(list, collection_.dir()).string()),
              test_case.list_after);
    EXPECT_EQ(collection_.thumbnails(), test_case.thumbnails);
    if (test_case.owner) {
        EXPECT_EQ(owner_of(list), *test_case.owner);
    }
    // Nothing of the run's own is left, wherever it made it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(collection_.dir())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(!name.starts_with("tmp_line.") && name != "tmp_lock.txt" &&
                    name != "tmp_list.txt")
            << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailureReasons,
    testing::Values(
        ReasonCase{"read only directory",
                   [](const Collection& c) {
                       give_to_user(c.path("pic"));
                       return "qx_flv_list.dat";
                   },
                   true, 255, "",
                   format_message(MSG_FOLDER_READ_ONLY) +
                       reason_line("tmp_lock.txt", Condition::access_denied),
                   LIST, ALL_THUMBNAILS, Owner{0, 0, 0644}},
        ReasonCase{
            "unreadable list",
            [](const Collection& c) {
                give_to_user(c.dir());
                std::filesystem::permissions(
                    c.path("qx_flv_list.dat"),
                    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
                return "qx_flv_list.dat";
            },
            true, 255, "",
            failure(MSG_LIST_UNOPENABLE) + reason_line("qx_flv_list.dat", Condition::access_denied),
            LIST, ALL_THUMBNAILS, Owner{0, 0, 0600}},
        ReasonCase{"list is a directory",
                   [](const Collection& c) {
                       std::filesystem::remove(c.path("qx_flv_list.dat"));
                       std::filesystem::create_directories(c.path("qx_flv_list.dat/inside"));
                       c.write_file("kept.dat", LIST);
                       return "kept.dat";
                   },
                   false, 255, "",
                   failure(MSG_LIST_UNOPENABLE) + not_a_file_line("qx_flv_list.dat"), LIST,
                   ALL_THUMBNAILS, std::nullopt},
        ReasonCase{
            "read only pic",
            [](const Collection& c) {
                give_to_user(c.dir());
                give_to_user(c.path("qx_flv_list.dat"));
                return "qx_flv_list.dat";
            },
            true, 255, "",
            format_message(MSG_PIC_REFUSES_REMOVAL) + reason_line("pic", Condition::access_denied),
            LIST, ALL_THUMBNAILS, Owner{USER, GROUP, 0644}},
        ReasonCase{"tag inside the prefix",
                   [](const Collection& c) {
                       c.write_list(entry_line("a.flv") + "<movie> <titl</title>\r\n" +
                                    entry_line("c.flv"));
                       return "qx_flv_list.dat";
                   },
                   false, 255, "",
                   format_message(MSG_NAME_TOO_LONG) + format_message(MSG_LOW_MEMORY) +
                       format_message(MSG_TAG_IN_PREFIX, 2),
                   entry_line("a.flv") + "<movie> <titl</title>\r\n" + entry_line("c.flv"),
                   ALL_THUMBNAILS, std::nullopt},
        ReasonCase{"root over a user's collection",
                   [](const Collection& c) {
                       give_all_to_user(c);
                       std::filesystem::permissions(c.path("qx_flv_list.dat"),
                                                    std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_write |
                                                        std::filesystem::perms::group_read);
                       return "qx_flv_list.dat";
                   },
                   false, 0, tidy_report(), "", TIDIED, KEPT_THUMBNAILS, Owner{USER, GROUP, 0640}},
        // Root's list, which others may write: neither its owner nor its
        // group can be kept, and the runner's group is not given the read
        // access the list's group had.
        ReasonCase{"owner that cannot be kept",
                   [](const Collection& c) {
                       give_to_user(c.dir());
                       give_to_user(c.path("pic"));
                       give_to_user(c.path("pic/b.flv.jpg"));
                       std::filesystem::permissions(c.path("qx_flv_list.dat"),
                                                    std::filesystem::perms::others_write,
                                                    std::filesystem::perm_options::add);
                       return "qx_flv_list.dat";
                   },
                   true, 0, tidy_report(),
                   format_message(MSG_OWNER_NOT_KEPT) +
                       reason_line("qx_flv_list.dat", Condition::not_permitted) +
                       format_message(MSG_GROUP_ACCESS_REMOVED) +
                       reason_line("qx_flv_list.dat", Condition::not_permitted),
                   TIDIED, KEPT_THUMBNAILS, Owner{USER, GROUP, 0606}},
        ReasonCase{"list is a symbolic link",
                   [](const Collection& c) {
                       std::filesystem::create_directory(c.path("lists"));
                       std::filesystem::rename(c.path("qx_flv_list.dat"), c.path("lists/real.dat"));
                       give_to_user(c.path("lists/real.dat"));
                       std::filesystem::create_symlink("lists/real.dat", c.path("qx_flv_list.dat"));
                       return "lists/real.dat";
                   },
                   false, 0, tidy_report(), "", TIDIED, KEPT_THUMBNAILS, Owner{USER, GROUP, 0644}}),
    [](const testing::TestParamInfo<ReasonCase>& info) { return case_name(info.param.what); });

// A folder the user may not write in refuses a tidy, but a dry run makes no
// file and works there, as the advice says.
TEST_F(FailureReasons, DryRunWorksInAFolderTheUserCannotWrite) {
    give_to_user(collection_.path("pic"));
    LaunchOptions options;
    options.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    RunResult result = run_program(collection_.dir(), tool_path(), {"-n"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find(format_message(MSG_DRY_RUN_LINE, 2)), std::string::npos);
    EXPECT_EQ(collection_.list(), LIST);
}

// The link is still the link, to the same file, and nothing else changed
// in the collection's directory.
TEST_F(FailureReasons, SymbolicLinkToTheListStaysOne) {
    std::filesystem::create_directory(collection_.path("lists"));
    std::filesystem::rename(collection_.path("qx_flv_list.dat"),
                            collection_.path("lists/real.dat"));
    std::filesystem::create_symlink("lists/real.dat", collection_.path("qx_flv_list.dat"));
    // Taken before the run. A different number afterwards shows that a new file stands in the
    // target's place, which the contents alone would not tell from a rewrite of the old file.
    const std::uint64_t linked = file_number(collection_.path("lists/real.dat"));
    ASSERT_EQ(run(false).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(collection_.path("qx_flv_list.dat")));
    EXPECT_EQ(std::filesystem::read_symlink(collection_.path("qx_flv_list.dat")), "lists/real.dat");
    EXPECT_NE(file_number(collection_.path("lists/real.dat")), linked) << "not replaced";
    EXPECT_EQ(collection_.list(), TIDIED);
    EXPECT_EQ(collection_.top_level(),
              (std::vector<std::string>{"lists", "movie", "pic", "qx_flv_list.dat"}));
}

// Another user's video, which this user may not open, is listed in movie:
// it is there, and its entry stays.
TEST_F(FailureReasons, VideoTheUserCannotOpenCountsAsThere) {
    give_all_to_user(collection_);
    give_to_user(collection_.path("qx_flv_list.dat"));
    // This must follow the giving away of the whole collection, which would otherwise hand the
    // video to the user again. The movie directory remains the user's, so the name can still be
    // found though the file itself has no access bits.
    change_owner(collection_.path("movie/a.flv"), 0, 0);
    std::filesystem::permissions(collection_.path("movie/a.flv"), std::filesystem::perms::none);
    RunResult result = run(true);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(collection_.list(), TIDIED);
    EXPECT_EQ(collection_.thumbnails(), KEPT_THUMBNAILS);
}

}  // namespace
