// The state files under a condition only Windows shows: a file that is there but cannot be read is
// never replaced as if it were absent.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "../unit/profile_fs_model.h"
#include "../unit/test_env.h"
#include "app/color_commands.h"
#include "core/win_handle.h"
#include "runtime/process_map.h"
#include "runtime/profile_cleanup.h"
#include "runtime/settings_file.h"

namespace tessaro::runtime {
namespace {

// Another program holds the file open without letting anyone read it, while writing in place still
// works: reading fails with ERROR_SHARING_VIOLATION, and a careless save would succeed.
class HeldUnreadable {
public:
    explicit HeldUnreadable(const fs::Path& path)
        : file_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    explicit operator bool() const { return static_cast<bool>(file_); }

private:
    Handle file_;
};

template <class T>
std::string answer(const std::expected<T, std::string>& result) {
    return result ? "saved" : result.error();
}

// Profiles in a model whose removal always fails, so a deletion queues its id.
struct HeldProfiles {
    HeldProfiles() {
        files.file("/home/u/.tessaro/profiles/tq8/chat.db").refusals = 1000;
    }
    RemovalTools tools() {
        return RemovalTools{files, [](std::chrono::milliseconds) {}};
    }
    test::ScopedEnv home{"USERPROFILE", "/home/u"};
    test::ModelFs files;
};

TEST(StateFileHeldUnreadable, IsLeftAsItWasByEveryChange) {
    test::ScopedAppData app_data;
    test::TempDir wechat;
    ASSERT_TRUE(fs::write_all(wechat.path() / "Weixin.exe", "MZ").has_value());
    const std::string sharing_violation = describe(SysError{ERROR_SHARING_VIOLATION});
    HeldProfiles profiles;

    struct Case {
        const char* file;
        std::string content;
        std::function<std::string()> change;  // what the change answered
        std::string answer;
    };
    const Case cases[] = {
        {"instances.json", "{\"next_index\": 3, \"instances\": []}",
         [] { return answer(app::add_custom_color("#123456")); }, "读取配置失败：" + sharing_violation},
        {"windows.json", "{\n  \"wechat_path\": \"C:\\\\Old\\\\Weixin.exe\"\n}",
         [&] { return answer(save_wechat_path(fs::to_utf8(wechat.path() / "Weixin.exe"))); },
         "保存设置失败：" + sharing_violation},
        {"windows_pids.json", "{\"tq2\":100}",
         [] {
             remember_instance_pid("tq3", 200);
             forget_instance_pid("tq9");
             return std::string("done");
         },
         "done"},
        {"pending_profile_cleanup.txt", "tq7",
         [&] { return delete_instance_profile("tq8", profiles.tools()).has_value() ? "queued" : "removed"; },
         "queued"},
    };
    ASSERT_TRUE(fs::create_directories(app_data.data_dir()).has_value());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::Path path = app_data.data_dir() / c.file;
        ASSERT_TRUE(fs::write_all(path, c.content).has_value());
        {
            HeldUnreadable held(path);
            ASSERT_TRUE(held);
            EXPECT_EQ(c.change(), c.answer);
        }
        EXPECT_EQ(fs::read_all(path).value_or("<unreadable>"), c.content);
    }
}

}  // namespace
}  // namespace tessaro::runtime
