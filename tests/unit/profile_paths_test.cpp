/*
 * Tests the profile-path helpers on real data: which ids are accepted, where a profile folder
 * lives under USERPROFILE, how relative paths are split and joined, and what deletion removes on
 * disk. The RealProfile fixture gives each test a temporary home and points USERPROFILE at it, so
 * the runtime functions, called by profile id alone, resolve into that home. Tests build folders
 * and files with make and write, call the function under test, then check the disk. Only off
 * Windows, symbolic links stand in for junctions, proving that deletion unlinks them without
 * entering.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/profile_cleanup.h"
#include "runtime/profile_paths.h"
#include "runtime/profile_status.h"
#include "test_env.h"

namespace tessaro::runtime {
namespace {

// Each refused id is empty or holds one character outside ASCII letters, digits, '-' and '_'
// (space, dot, slash, backslash, tab, newline, colon, non-ASCII), so an id such as "..\\tq1" is
// refused outright.
TEST(ProfileId, OnlyAsciiLettersDigitsDashAndUnderscore) {
    for (const char* id : {"tq12", "A-z_09", "x", "-", "_"}) EXPECT_TRUE(is_profile_id(id)) << id;
    for (const char* id : {"", "tq 12", "tq.1", "..\\tq1", "../tq1", "tq1\\x", "分身", "tq\t1", "tq1\n", "C:"})
        EXPECT_FALSE(is_profile_id(id)) << id;
}

TEST(ProfileDir, IsUnderTheUsersHomeFolder) {
    {
        test::ScopedEnv home("USERPROFILE", "C:\\Users\\Tom");
        // A bad id yields nothing even when a home is known, so the id check comes before any path
        // is built.
        EXPECT_EQ(instance_profile_dir("tq12"), fs::from_utf8("C:\\Users\\Tom") / ".tessaro" / "profiles" / "tq12");
        EXPECT_EQ(instance_profile_dir("tq.12"), std::nullopt);
    }
    {
        // With USERPROFILE unset, neither a profile folder nor the root can be found.
        test::ScopedEnv home("USERPROFILE", std::nullopt);
        EXPECT_EQ(instance_profile_dir("tq12"), std::nullopt);
        EXPECT_EQ(profiles_root(), std::nullopt);
    }
    {
        // An empty value would make the path relative to wherever the program happens to run.
        test::ScopedEnv home("USERPROFILE", "");
        EXPECT_EQ(instance_profile_dir("tq12"), std::nullopt);
    }
}

TEST(ProfileDir, RelativePathsAreJoinedPartByPart) {
    // The backslash-separated text is split into parts, each appended on its own, so the result
    // matches on platforms where a backslash is not a separator.
    EXPECT_EQ(join_relative("base", "AppData\\Roaming\\Microsoft\\Windows\\Network Shortcuts"),
              fs::Path("base") / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Network Shortcuts");
}

// The real file system with plain folders, as on every platform.
class RealProfile : public ::testing::Test {
protected:
    // Mirrors the layout instance_profile_dir gives, under the temporary home.
    fs::Path profile(const std::string& id) const { return home.path() / ".tessaro" / "profiles" / id; }
    void make(const fs::Path& path) const { std::filesystem::create_directories(path); }
    void write(const fs::Path& path, const std::string& text) const {
        make(path.parent_path());
        // A failing ASSERT in this void helper returns only from the helper; the test itself goes
        // on.
        ASSERT_TRUE(fs::write_all(path, text));
    }

    test::TempDir home;
    // Declared after home because members are built in order, and this one reads home.utf8().
    test::ScopedEnv home_env{"USERPROFILE", home.utf8()};
    test::ScopedAppData app_data;  // where the deletion's locks are
};

TEST_F(RealProfile, DataExistsAndAccountAreSeenOnDisk) {
    EXPECT_FALSE(profile_data_exists("tq1"));
    EXPECT_FALSE(profile_has_account("tq1"));
    fs::Path login = profile("tq1") / "AppData" / "Roaming" / "Tencent" / "xwechat" / "login";
    make(login);
    EXPECT_TRUE(profile_data_exists("tq1"));
    // An existing login folder counts as data but not yet as an account.
    EXPECT_FALSE(profile_has_account("tq1"));
    write(login / "key_info.dat", "x");
    EXPECT_FALSE(profile_has_account("tq1"));  // files only
    make(login / "wxid_abc");
    EXPECT_TRUE(profile_has_account("tq1"));
    EXPECT_FALSE(profile_data_exists("tq.1"));
    EXPECT_FALSE(profile_has_account("..\\tq1"));
}

TEST_F(RealProfile, DeletionRemovesPlainFoldersAndReadOnlyFilesOnly) {
    write(profile("tq1") / "AppData" / "Roaming" / "Tencent" / "xwechat" / "login" / "wxid_a" / "k.db", "k");
    write(profile("tq1") / "Documents" / "ro.txt", "r");
    // Removing the owner's write bit makes ro.txt read-only, so deletion meets a file it cannot
    // simply remove.
    std::filesystem::permissions(profile("tq1") / "Documents" / "ro.txt", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    write(profile("tq2") / "keep.txt", "keep");
    write(home.path() / ".tessaro" / "other.txt", "keep");

    // An empty result means the deletion reported no error.
    EXPECT_EQ(delete_instance_profile("tq1"), std::nullopt);

    EXPECT_FALSE(std::filesystem::exists(profile("tq1")));
    // A sibling profile and a file beside the profiles folder must survive, so deletion stays
    // inside tq1.
    EXPECT_TRUE(std::filesystem::exists(profile("tq2") / "keep.txt"));
    EXPECT_TRUE(std::filesystem::exists(home.path() / ".tessaro" / "other.txt"));
}

#ifndef _WIN32
// Symbolic links stand in for junctions on this platform; every target is data this test made.
TEST_F(RealProfile, DeletionUnlinksRealLinksWithoutEnteringThem) {
    test::TempDir outside;
    write(outside.path() / "Desktop" / "report.docx", "mine");
    write(outside.path() / "note.txt", "mine too");
    make(profile("tq1") / "AppData" / "Local");
    std::filesystem::create_directory_symlink(outside.path() / "Desktop", profile("tq1") / "Desktop");
    // This link leads from deep inside the profile to outside's root, so a walk that followed it
    // would reach both report.docx and note.txt.
    std::filesystem::create_directory_symlink(outside.path(), profile("tq1") / "AppData" / "Local" / "deep");
    std::filesystem::create_symlink(outside.path() / "note.txt", profile("tq1") / "note.txt");
    make(profile("tq1") / "AppData" / "Roaming" / "Tencent" / "xwechat" / "login");
    std::filesystem::create_directory_symlink(outside.path(),
                                              profile("tq1") / "AppData" / "Roaming" / "Tencent" / "xwechat" / "login" / "acc");
    EXPECT_TRUE(profile_has_account("tq1"));  // a link to a folder counts, links followed

    EXPECT_EQ(delete_instance_profile("tq1"), std::nullopt);

    EXPECT_FALSE(std::filesystem::exists(profile("tq1")));
    // The targets' contents are unchanged, so deletion removed the links themselves instead of
    // entering them.
    EXPECT_EQ(*fs::read_all(outside.path() / "Desktop" / "report.docx"), "mine");
    EXPECT_EQ(*fs::read_all(outside.path() / "note.txt"), "mine too");
}
#endif

}  // namespace
}  // namespace tessaro::runtime
