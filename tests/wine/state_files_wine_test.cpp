// The state files under the conditions only Windows shows: a file that is there but cannot be read
// is never replaced as if it were absent, and two processes changing the process map at once lose
// nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "../unit/profile_fs_model.h"
#include "../unit/test_env.h"
#include "app/color_commands.h"
#include "core/utf16.h"
#include "core/win_handle.h"
#include "runtime/process_map.h"
#include "runtime/profile_cleanup.h"
#include "runtime/settings_file.h"
#include "wine_paths.h"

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
         [&] {
             auto notice = delete_instance_profile("tq8", profiles.tools());
             if (!notice) return "removed";
             return notice->starts_with(kNotQueuedNotice) ? "not queued, and the user is told" : "said to be queued";
         },
         "not queued, and the user is told"},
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

TEST(ProcessMapAcrossProcesses, TwoProcessesChangingItAtOnceLoseNothing) {
    constexpr int kEach = 100;
    test::ScopedAppData app_data;
    const std::wstring event_name = L"Local\\TessaroPidMapTest-" + std::to_wstring(GetCurrentProcessId());
    Handle start(CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
    ASSERT_TRUE(start);

    const std::wstring program = widen(test::built_program("fixtures/pid_map_updater.exe"));
    std::vector<Handle> updaters;
    for (const wchar_t* prefix : {L"a", L"b"}) {
        std::wstring command_line = L"\"" + program + L"\" " + prefix + L" " + std::to_wstring(kEach) + L" " + event_name;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &info));
        CloseHandle(info.hThread);
        updaters.emplace_back(info.hProcess);
    }
    SetEvent(start.get());
    for (Handle& updater : updaters) {
        ASSERT_EQ(WaitForSingleObject(updater.get(), 120'000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(updater.get(), &code);
        EXPECT_EQ(code, 0u) << "a read inside the other's write saw entries missing";
    }
    PidMap expected;
    for (int i = 0; i < kEach; ++i) {
        expected["a" + std::to_string(i)] = static_cast<std::uint32_t>(i + 1);
        expected["b" + std::to_string(i)] = static_cast<std::uint32_t>(i + 1);
    }
    PidMap map = read_pid_map();
    EXPECT_EQ(map.size(), expected.size());
    EXPECT_TRUE(map == expected);
}

}  // namespace
}  // namespace tessaro::runtime
