// tessaro.exe --launch <id> as a desktop shortcut starts it, for the paths that end in a
// warning box. The box is read and closed by the press_message_box helper, as a user would.
#include <gtest/gtest.h>
#include <windows.h>

#include "../unit/test_env.h"
#include "../unit/two_instances.h"
#include "core/command_line.h"
#include "win/child_process.h"
#include "win/handle.h"
#include "win/utf.h"
#include "wine_paths.h"

namespace tessaro {
namespace {

using test::kTwoInstancesJson;

// The program with a user of its own (APPDATA, USERPROFILE, no WeChat anywhere), started
// through run_with_env because Wine resets those variables at a process start.
win::Handle start_shortcut_process(const test::TempDir& user, const std::vector<std::string>& launch_args) {
    const std::string root = user.utf8();
    std::vector<std::string> args{test::built_program("fixtures/run_with_env.exe"),
                                  "APPDATA=" + root + "\\AppData\\Roaming",
                                  "LOCALAPPDATA=" + root + "\\AppData\\Local",
                                  "USERPROFILE=" + root,
                                  "ProgramFiles=" + root + "\\Program Files",
                                  "ProgramFiles(x86)=" + root + "\\Program Files (x86)",
                                  "--",
                                  test::built_program("tessaro.exe")};
    args.insert(args.end(), launch_args.begin(), launch_args.end());
    std::wstring line = win::widen(join_windows_command_line(args));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(win::widen(args[0]).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
    CloseHandle(pi.hThread);
    return win::Handle(pi.hProcess);
}

// The text of the next box captioned "Tessaro", which is then closed with OK.
std::string press_tessaro_box() {
    auto pressed = win::run_captured(test::built_program("fixtures/press_message_box.exe"),
                                     {"Tessaro", "--timeout", "30000"}, win::ErrorStream::apart);
    EXPECT_TRUE(pressed && pressed->exit_code == 0) << "no box captioned Tessaro";
    return pressed ? pressed->output : std::string();
}

TEST(ShortcutLaunchBoxes, EachFailureShowsItsTextAndTheProcessExitsZero) {
    struct Case {
        const char* what;
        std::string_view store;
        std::vector<std::string> args;
        std::string text;  // the start of it, for the store's texts
    };
    const Case cases[] = {
        {"an instance deleted after its shortcut was made", kTwoInstancesJson, {"--launch", "tq9"},
         "这个分身已经删除了，桌面上的快捷方式可以直接删掉"},
        {"an empty id", kTwoInstancesJson, {"--launch", ""}, "这个分身已经删除了，桌面上的快捷方式可以直接删掉"},
        {"no WeChat installed", kTwoInstancesJson, {"--launch", "tq3"},
         "没有找到官方微信，请先在主界面手动选择 Weixin.exe"},
        {"a corrupt store", "{\"next_index\": 2, \"instances\": [}", {"--launch", "tq2"}, "配置文件损坏："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir user;
        fs::Path data = user.path() / "AppData" / "Roaming" / "com.ostrell.velmora";
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(user.path() / "AppData" / "Local");
        ASSERT_TRUE(fs::write_all(data / "instances.json", c.store).has_value());

        win::Handle process = start_shortcut_process(user, c.args);
        std::string text = press_tessaro_box();
        EXPECT_TRUE(text.starts_with(c.text)) << text;
        if (!c.text.ends_with("：")) EXPECT_EQ(text, c.text);
        ASSERT_EQ(WaitForSingleObject(process.get(), 20000), WAIT_OBJECT_0);
        DWORD code = 99;
        GetExitCodeProcess(process.get(), &code);
        EXPECT_EQ(code, 0u);
        EXPECT_FALSE(fs::has_metadata(data / "windows_pids.json"));  // nothing was started
    }
}

}  // namespace
}  // namespace tessaro
