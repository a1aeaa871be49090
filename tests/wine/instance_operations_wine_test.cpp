// Instance operations against real files under Wine: the fake WeChat's icon drawn into real icon
// files, PowerShell's time text, profile folders and a profile folder that WeChat still holds.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "scoped_desktop.h"
#include "app/instance_operations.h"
#include "runtime/profile_cleanup.h"
#include "runtime/profile_paths.h"
#include "runtime/settings_file.h"
#include "runtime/shortcuts.h"
#include "core/win_handle.h"
#include "core/utf16.h"
#include "wine_paths.h"

namespace tessaro::app {
namespace {

class RealOperations : public ::testing::Test {
protected:
    // Saves the built fixture as the WeChat path, so operations that draw icons or read the
    // version find a WeChat.
    void SetUp() override { ASSERT_TRUE(runtime::save_wechat_path(test::built_program("fixtures/wechat/Weixin.exe"))); }

    std::vector<std::string> icon_files() const {
        std::vector<std::string> names;
        // With the error_code form, a missing icons folder gives an empty list instead of
        // throwing.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(app_data.data_dir() / "icons", ignored))
            names.push_back(fs::to_utf8(entry.path().filename()));
        return names;
    }
    // Dereferences without a check. It relies on USERPROFILE being set, which ScopedDesktop does,
    // so that a profile folder can be resolved.
    static fs::Path profile(std::string_view id) { return *runtime::instance_profile_dir(id); }
    void make_profile(std::string_view id) {
        std::filesystem::create_directories(profile(id) / "AppData" / "Roaming");
        ASSERT_TRUE(fs::write_all(profile(id) / "AppData" / "Roaming" / "chat.db", "chat"));
    }

    fs::Path link(std::string_view name) const { return desktop.folder() / fs::from_utf8(std::string(name) + ".lnk"); }
    // The file's bytes hold the text as UTF-16LE (how a shortcut stores its paths and arguments).
    static bool holds_utf16(const fs::Path& file, std::string_view text) {
        // A Windows wchar_t is two bytes, so the raw bytes of the widened text are its UTF-16LE
        // form: "a" becomes 'a' then 0. A file that cannot be read counts as empty and gives
        // false.
        std::wstring wide = widen(text);
        std::string bytes(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
        return fs::read_all(file).value_or("").find(bytes) != std::string::npos;
    }

    test::ScopedDesktop desktop;  // USERPROFILE too
    test::ScopedAppData app_data;
    // Fixes the time that creation stamps, so created_at can be compared exactly.
    test::ScopedEnv now{"TESSARO_TEST_NOW", "2025-03-07 09:05"};
};

TEST_F(RealOperations, CreateRenameIconAndDeleteWithRealFiles) {
    auto made = create_instance_body("工作", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->created_at, "2025-03-07 09:05");
    // This is the version read from the fixture program.
    EXPECT_EQ(made->version, "4.0.3.22");
    EXPECT_TRUE(icon_files().empty());  // a new instance has no icon file yet

    // The instance is created with no icon, yet the rename already writes one file named after the
    // id.
    ASSERT_TRUE(rename_instance_body("tq2", "学习"));
    auto first = icon_files();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].starts_with("tq2-") && first[0].ends_with(".ico")) << first[0];

    // Lets the clock move, so the redrawn icon gets a different file name from the first.
    Sleep(5);  // a later stamp
    auto changed = set_instance_icon_body("tq2", "#123abc", "学", "text");
    ASSERT_TRUE(changed) << changed.error();
    auto second = icon_files();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);  // the redraw replaced the older file

    make_profile("tq2");
    // With false, the profile's chat data stays on disk while the icon file and the store entry
    // go.
    ASSERT_TRUE(delete_instance("tq2", false));
    EXPECT_TRUE(icon_files().empty());
    EXPECT_TRUE(std::filesystem::exists(profile("tq2") / "AppData" / "Roaming" / "chat.db"));
    EXPECT_TRUE(store::load_store()->instances.empty());
}

TEST_F(RealOperations, SetIconWithoutWeChatSavesNothingWhileRenameGoesOn) {
    ASSERT_TRUE(create_instance_body("工作", "red", std::nullopt, std::nullopt));
    std::string before = *fs::read_all(app_data.data_dir() / "instances.json");
    // With this file gone the set-icon call cannot find WeChat. The instance file must stay byte
    // for byte the same, while a rename still succeeds without a version or an icon.
    ASSERT_TRUE(fs::remove_file(app_data.data_dir() / "windows.json"));
    EXPECT_EQ(set_instance_icon_body("tq2", "blue", "", "text").error(), "没有找到官方微信，画不了图标");
    EXPECT_EQ(*fs::read_all(app_data.data_dir() / "instances.json"), before);
    auto renamed = rename_instance_body("tq2", "学习");
    ASSERT_TRUE(renamed) << renamed.error();
    EXPECT_EQ(renamed->version, std::nullopt);
    EXPECT_TRUE(icon_files().empty());
}

TEST_F(RealOperations, DeletingWithDataRemovesTheProfileOrQueuesAHeldOne) {
    ASSERT_TRUE(create_instance_body("工作", std::nullopt, std::nullopt, std::nullopt));
    ASSERT_TRUE(create_instance_body("家", std::nullopt, std::nullopt, std::nullopt));
    make_profile("tq2");
    make_profile("tq3");
    ASSERT_TRUE(delete_instance("tq2", true));
    EXPECT_FALSE(std::filesystem::exists(profile("tq2")));

    // WeChat's background process still holds a file: no waiting between tries here.
    InstanceServices services = system_services();
    // Keeps the real profile file system but makes the pause between retries a no-op, so the held
    // file's retries end at once.
    services.delete_profile = [](std::string_view id) {
        return runtime::delete_instance_profile(id, {runtime::system_profile_fs(), [](std::chrono::milliseconds) {}});
    };
    fs::Path held = profile("tq3") / "AppData" / "Roaming" / "chat.db";
    // Sharing only reads, and no deletes, makes every removal of this file fail while the handle
    // lives.
    Handle open(CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(open);
    auto deleted = delete_instance("tq3", true, services);
    ASSERT_FALSE(deleted);
    // The instance is removed from the store even though its profile stays. The id is queued in
    // the cleanup file so it can be deleted later.
    EXPECT_TRUE(deleted.error().starts_with("分身已删除，但它的聊天记录目录被微信的后台程序占用")) << deleted.error();
    EXPECT_TRUE(store::load_store()->instances.empty());
    EXPECT_EQ(*fs::read_all(app_data.data_dir() / "pending_profile_cleanup.txt"), "tq3");
}

TEST_F(RealOperations, ShortcutsFollowRenamesAndIconsAndGoWithTheInstance) {
    ASSERT_TRUE(create_instance_body("Work", std::nullopt, std::nullopt, std::nullopt));
    ASSERT_TRUE(runtime::create_instance_shortcut("tq2", "Work", std::nullopt));

    // The user's own file under the wanted name stops the rename before anything changes.
    ASSERT_TRUE(fs::write_all(link("Home"), "mine"));
    std::string before = *fs::read_all(app_data.data_dir() / "instances.json");
    // The check runs before any change: the instance file and the user's own shortcut are left
    // untouched.
    EXPECT_EQ(rename_instance_body("tq2", "Home").error(),
              "桌面上已经有一个叫「Home」的快捷方式，不是Tessaro放的。换个名字，或先把桌面上那个改个名再试");
    EXPECT_EQ(*fs::read_all(app_data.data_dir() / "instances.json"), before);
    EXPECT_EQ(*fs::read_all(link("Home")), "mine");

    auto renamed = rename_instance_body("tq2", "Study");
    ASSERT_TRUE(renamed) << renamed.error();
    EXPECT_TRUE(renamed->has_shortcut);
    EXPECT_FALSE(std::filesystem::exists(link("Work")));
    auto icon = icon_files();
    ASSERT_EQ(icon.size(), 1u);
    // The new shortcut refers to the single icon file by name, so it shows the icon the rename
    // redrew.
    EXPECT_TRUE(holds_utf16(link("Study"), icon[0]));  // the shortcut shows the redrawn icon

    // Desktop names ignore case: the rewritten shortcut is the old file, and it stays.
    auto recased = rename_instance_body("tq2", "STUDY");
    ASSERT_TRUE(recased) << recased.error();
    EXPECT_TRUE(recased->has_shortcut);
    EXPECT_TRUE(runtime::has_own_shortcut("tq2", "STUDY"));

    Sleep(5);
    ASSERT_TRUE(set_instance_icon_body("tq2", "red", "S", "text"));
    icon = icon_files();
    ASSERT_EQ(icon.size(), 1u);
    EXPECT_TRUE(holds_utf16(link("STUDY"), icon[0]));

    // Deleting the instance removes only Tessaro's own shortcut; the user's Home file stays.
    ASSERT_TRUE(delete_instance("tq2", false));
    EXPECT_FALSE(std::filesystem::exists(link("STUDY")));
    EXPECT_TRUE(std::filesystem::exists(link("Home")));
}

}  // namespace
}  // namespace tessaro::app
