// Profile preparation and deletion on the real (Wine) file system and with the real helper programs.
// Wine makes no junctions, so every link target here is a folder this test created.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "../unit/test_env.h"
#include "runtime/known_folders.h"
#include "runtime/profile_cleanup.h"
#include "runtime/profile_paths.h"
#include "runtime/profile_preparation.h"
#include "core/win_handle.h"

namespace tessaro::runtime {
namespace {

TEST(KnownFolderPath, GivesExistingFoldersOnly) {
    auto desktop = known_folder_path(kDesktopFolder);
    ASSERT_TRUE(desktop);
    EXPECT_TRUE(std::filesystem::is_directory(*desktop));
    auto roaming = known_folder_path(kRoamingAppDataFolder);
    ASSERT_TRUE(roaming);
    EXPECT_TRUE(std::filesystem::is_directory(*roaming));
    // An id in folder-id form that names no folder, and text that is no id at all, must both give
    // no path.
    EXPECT_FALSE(known_folder_path(KnownFolder{"none", "{00000000-0000-0000-0000-000000000001}"}));
    EXPECT_FALSE(known_folder_path(KnownFolder{"bad", "not a folder id"}));
}

class RealPreparation : public ::testing::Test {
protected:
    RealPreparation() {
        // Both folders must exist before host() redirects the Desktop and Roaming known folders
        // into them.
        for (const char* name : {"Desktop", "Roaming"}) std::filesystem::create_directories(user.path() / name);
    }
    // The real file system and helper programs; known folders lead into this test's own folders.
    ProfileHost host() {
        ProfileHost real = system_profile_host();
        // Only Desktop and Roaming are redirected; every other known folder gives nothing, so
        // preparation never reaches the machine's real user folders.
        real.known_folder = [this](const KnownFolder& folder) -> std::optional<fs::Path> {
            if (folder.id == kDesktopFolder.id) return user.path() / "Desktop";
            if (folder.id == kRoamingAppDataFolder.id) return user.path() / "Roaming";
            return std::nullopt;
        };
        return real;
    }
    fs::Path profile() const { return *instance_profile_dir("tq1"); }
    static DWORD attributes(const fs::Path& path) { return GetFileAttributesW(path.c_str()); }

    test::TempDir home;
    test::TempDir user;
    // Members are built in declaration order, so home and user exist before these variables are
    // pointed at them, and on teardown the variables are restored before the folders are removed.
    test::ScopedEnv home_env{"USERPROFILE", home.utf8()};
    test::ScopedEnv appdata_env{"APPDATA", fs::to_utf8(user.path() / "Roaming")};
};

TEST_F(RealPreparation, PreparesAFreshProfileAndHidesTheRoot) {
    // The test's home folder must exist first, because the hidden attribute is checked on a folder
    // beneath it.
    ASSERT_NE(attributes(home.path()), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(prepare_instance_profile(profile(), host()));

    for (auto folder : {profile() / "AppData" / "Roaming", profile() / "AppData" / "Local", profile() / "Documents"})
        EXPECT_TRUE(std::filesystem::is_directory(folder)) << fs::to_utf8(folder);
    auto ini = fs::read_all(profile() / "AppData" / "Roaming" / "Tencent" / "xwechat" / "config" /
                            "51a1fffea11325a1e4104c6b3de47af7.ini");
    ASSERT_TRUE(ini);
    EXPECT_EQ(*ini, "Appdata:Tencent\\xwechat");
    // The update folder is expected under the redirected Roaming folder, not inside the profile.
    EXPECT_TRUE(std::filesystem::is_directory(user.path() / "Roaming" / "Tencent" / "xwechat" / "update"));
    // attrib really ran, started by its absolute path without a console window.
    EXPECT_TRUE(attributes(home.path() / ".tessaro") & FILE_ATTRIBUTE_HIDDEN);
    // Running again is harmless.
    EXPECT_TRUE(prepare_instance_profile(profile(), host()));
}

TEST_F(RealPreparation, APlainUpdateFolderIsRemovedBeforeTheLinkIsMade) {
    fs::Path update = profile() / "AppData" / "Roaming" / "Tencent" / "xwechat" / "update";
    std::filesystem::create_directories(update / "old");
    ASSERT_TRUE(fs::write_all(update / "old" / "update.data", "old"));
    // Read-only, so the removal must clear the attribute rather than fail on this file.
    SetFileAttributesW((update / "old" / "update.data").c_str(), FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(prepare_instance_profile(profile(), host()));
    EXPECT_FALSE(std::filesystem::exists(update / "old"));  // Wine's mklink then makes nothing
}

TEST_F(RealPreparation, AppDataThatCannotBeCreatedEndsTheLaunch) {
    std::filesystem::create_directories(profile());
    // A file named AppData takes the folder's place, so creating the profile's folders must fail.
    ASSERT_TRUE(fs::write_all(profile() / "AppData", "a file where the folder belongs"));
    auto result = prepare_instance_profile(profile(), host());
    ASSERT_FALSE(result);
    // rfind at position 0 checks that the message starts with this prefix.
    EXPECT_EQ(result.error().rfind("创建分身的微信目录失败：", 0), 0u) << result.error();
    EXPECT_NE(result.error().find("(os error "), std::string::npos);
}

// A file held open without delete sharing, as WeChat's background processes hold theirs.
TEST_F(RealPreparation, AHeldProfileIsQueuedAndRemovedAtTheNextStart) {
    test::ScopedAppData app_data;
    fs::Path held = profile() / "AppData" / "Roaming" / "chat.db";
    std::filesystem::create_directories(held.parent_path());
    ASSERT_TRUE(fs::write_all(held, "chat"));
    ASSERT_TRUE(fs::write_all(profile() / "Documents.txt", "x"));
    // A read-only file at the profile root, so deletion must also cope with that attribute.
    SetFileAttributesW((profile() / "Documents.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    int pauses = 0;
    // The pause callback only counts, so the retries cost no real waiting.
    RemovalTools quick{system_profile_fs(), [&](std::chrono::milliseconds) { ++pauses; }};
    {
        // Without FILE_SHARE_DELETE, this handle blocks deleting chat.db until the block closes
        // it.
        Handle open(CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(open);
        auto notice = delete_instance_profile("tq1", quick);
        ASSERT_TRUE(notice);
        EXPECT_NE(notice->find(fs::to_utf8(profile())), std::string::npos);
        // Each failed attempt to delete the held file is followed by one pause; 29 pauses are
        // expected before deletion gives up.
        EXPECT_EQ(pauses, 29);
        EXPECT_TRUE(std::filesystem::exists(held));
        // Deletion gave up, so the instance name is queued in the data folder for a later start.
        EXPECT_EQ(*fs::read_all(app_data.data_dir() / "pending_profile_cleanup.txt"), "tq1");
    }
    // The handle is closed by now, so this retry can remove both the profile and the queue file.
    retry_pending_cleanup({"tq2"}, quick);
    EXPECT_FALSE(std::filesystem::exists(profile()));
    EXPECT_FALSE(std::filesystem::exists(app_data.data_dir() / "pending_profile_cleanup.txt"));
}

}  // namespace
}  // namespace tessaro::runtime
