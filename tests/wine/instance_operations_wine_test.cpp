// Instance operations against real files under Wine: the fake WeChat's icon drawn into real icon
// files, PowerShell's time text, profile folders and a profile folder that WeChat still holds.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "../unit/test_env.h"
#include "app/instance_operations.h"
#include "runtime/profile_cleanup.h"
#include "runtime/profile_paths.h"
#include "runtime/settings_file.h"
#include "win/handle.h"
#include "wine_paths.h"

namespace tessaro::app {
namespace {

class RealOperations : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(runtime::save_wechat_path(test::built_program("fixtures/wechat/Weixin.exe"))); }

    std::vector<std::string> icon_files() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(app_data.data_dir() / "icons", ignored))
            names.push_back(fs::to_utf8(entry.path().filename()));
        return names;
    }
    fs::Path profile(std::string_view id) const { return *runtime::instance_profile_dir(id); }
    void make_profile(std::string_view id) {
        std::filesystem::create_directories(profile(id) / "AppData" / "Roaming");
        ASSERT_TRUE(fs::write_all(profile(id) / "AppData" / "Roaming" / "chat.db", "chat"));
    }

    test::TempDir home;
    test::ScopedEnv home_env{"USERPROFILE", home.utf8()};
    test::ScopedAppData app_data;
    test::ScopedEnv now{"TESSARO_TEST_NOW", "2025-03-07 09:05"};
};

TEST_F(RealOperations, CreateRenameIconAndDeleteWithRealFiles) {
    auto made = create_instance_body("工作", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->created_at, "2025-03-07 09:05");
    EXPECT_EQ(made->version, "4.0.3.22");
    EXPECT_TRUE(icon_files().empty());  // a new instance has no icon file yet

    ASSERT_TRUE(rename_instance_body("tq2", "学习"));
    auto first = icon_files();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].starts_with("tq2-") && first[0].ends_with(".ico")) << first[0];

    Sleep(5);  // a later stamp
    auto changed = set_instance_icon_body("tq2", "#123abc", "学", "text");
    ASSERT_TRUE(changed) << changed.error();
    auto second = icon_files();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);  // the redraw replaced the older file

    make_profile("tq2");
    ASSERT_TRUE(delete_instance("tq2", false));
    EXPECT_TRUE(icon_files().empty());
    EXPECT_TRUE(std::filesystem::exists(profile("tq2") / "AppData" / "Roaming" / "chat.db"));
    EXPECT_TRUE(store::load_store()->instances.empty());
}

TEST_F(RealOperations, SetIconWithoutWeChatSavesNothingWhileRenameGoesOn) {
    ASSERT_TRUE(create_instance_body("工作", "red", std::nullopt, std::nullopt));
    std::string before = *fs::read_all(app_data.data_dir() / "instances.json");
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
    services.delete_profile = [](std::string_view id) {
        return runtime::delete_instance_profile(id, {runtime::system_profile_fs(), [](std::chrono::milliseconds) {}});
    };
    fs::Path held = profile("tq3") / "AppData" / "Roaming" / "chat.db";
    win::Handle open(CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(open);
    auto deleted = delete_instance("tq3", true, services);
    ASSERT_FALSE(deleted);
    EXPECT_TRUE(deleted.error().starts_with("分身已删除，但它的聊天记录目录被微信的后台程序占用")) << deleted.error();
    EXPECT_TRUE(store::load_store()->instances.empty());
    EXPECT_EQ(*fs::read_all(app_data.data_dir() / "pending_profile_cleanup.txt"), "tq3");
}

}  // namespace
}  // namespace tessaro::app
