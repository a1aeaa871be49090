// The state files under the conditions only Windows shows: a file that is there but cannot be read
// is never replaced as if it were absent, and two processes changing the process map at once lose
// nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <set>
#include <string>

#include "../unit/profile_fs_model.h"
#include "../unit/test_env.h"
#include "scoped_desktop.h"
#include "app/color_commands.h"
#include "core/durable_save.h"
#include "core/utf16.h"
#include "core/win_handle.h"
#include "runtime/process_map.h"
#include "runtime/profile_cleanup.h"
#include "runtime/settings_file.h"
#include "store/store.h"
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

// A reader elsewhere (the other window, a shortcut launch, an antivirus) holds the file open without
// letting it be replaced: the save tries again until the reader lets go, here at its first pause.
TEST(DurableSaveWhileHeldOpen, TheRenameWaitsForTheReaderToLetGo) {
    test::TempDir dir;
    const fs::Path target = dir.path() / "windows_pids.json";
    ASSERT_TRUE(fs::write_all(target, "{}").has_value());
    struct ReleasingCalls final : fs::SaveCalls {
        std::expected<std::unique_ptr<fs::WritableFile>, SysError> create(const fs::Path& path) override {
            return fs::system_save_calls().create(path);
        }
        std::expected<void, SysError> rename_replace(const fs::Path& from, const fs::Path& to) override {
            auto renamed = fs::system_save_calls().rename_replace(from, to);
            if (!renamed) refusals.push_back(renamed.error().code);
            return renamed;
        }
        std::expected<void, SysError> remove_file(const fs::Path& path) override {
            return fs::system_save_calls().remove_file(path);
        }
        void pause(std::chrono::milliseconds) override { reader.reset(); }
        Handle reader;
        std::vector<int> refusals;
    } calls;
    calls.reader = Handle(CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(calls.reader);
    auto saved = fs::save_durably(target, "{\"tq2\":1}", calls);
    ASSERT_TRUE(saved.has_value()) << describe(saved.error());
    EXPECT_EQ(calls.refusals.size(), 1u) << "the rename did not meet the reader";
    EXPECT_EQ(fs::read_all(target).value_or(""), "{\"tq2\":1}");
}

// Starts a fixture program with its arguments (each quoted); its process handle.
Handle start_fixture(const std::string& name, const std::vector<std::wstring>& args) {
    const std::wstring program = widen(test::built_program("fixtures/" + name));
    std::wstring command_line = L"\"" + program + L"\"";
    for (const std::wstring& arg : args) command_line += L" \"" + arg + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return Handle();
    CloseHandle(info.hThread);
    return Handle(info.hProcess);
}

// The exit code of a fixture, once it has ended; 259 (still active) when it did not end in time.
DWORD exit_code_of(const Handle& process) {
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process.get(), 120'000) == WAIT_OBJECT_0) GetExitCodeProcess(process.get(), &code);
    return code;
}

// An event the fixtures wait on, so that both begin at the same moment.
struct StartSignal {
    std::wstring name = L"Local\\TessaroStateTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(GetTickCount64());
    Handle event{CreateEventW(nullptr, TRUE, FALSE, name.c_str())};
};

TEST(ProcessMapAcrossProcesses, TwoProcessesChangingItAtOnceLoseNothing) {
    constexpr int kEach = 100;
    test::ScopedAppData app_data;
    StartSignal start;
    ASSERT_TRUE(start.event);
    std::vector<Handle> updaters;
    for (const wchar_t* prefix : {L"a", L"b"}) {
        updaters.push_back(start_fixture("pid_map_updater.exe", {prefix, std::to_wstring(kEach), start.name}));
        ASSERT_TRUE(updaters.back());
    }
    SetEvent(start.event.get());
    for (Handle& updater : updaters)
        EXPECT_EQ(exit_code_of(updater), 0u) << "1: a read inside the other's write saw entries missing; "
                                                   "3: a change could not be made";
    PidMap expected;
    for (int i = 0; i < kEach; ++i) {
        expected["a" + std::to_string(i)] = static_cast<std::uint32_t>(i + 1);
        expected["b" + std::to_string(i)] = static_cast<std::uint32_t>(i + 1);
    }
    PidMap map = read_pid_map();
    EXPECT_EQ(map.size(), expected.size());
    EXPECT_TRUE(map == expected);
}

// Two windows (or a window and a shortcut launch) on one data folder, creating at the same moments:
// every creation succeeds, no id is answered twice, and the store keeps every instance answered.
TEST(StoreAcrossProcesses, TwoProcessesCreatingAtOnceGetDistinctIdsAndLoseNone) {
    constexpr int kEach = 5;
    test::ScopedDesktop desktop;
    test::ScopedAppData app_data;
    test::ScopedEnv now{"TESSARO_TEST_NOW", "2025-03-07 09:05"};
    ASSERT_TRUE(save_wechat_path(test::built_program("fixtures/wechat/Weixin.exe")).has_value());
    StartSignal start;
    ASSERT_TRUE(start.event);
    std::vector<Handle> creators;
    std::vector<fs::Path> answer_files;
    for (const wchar_t* prefix : {L"a", L"b"}) {
        answer_files.push_back(app_data.root() / (std::wstring(prefix) + L"-answers.txt"));
        creators.push_back(start_fixture("instance_creator.exe",
                                         {prefix, std::to_wstring(kEach), start.name, answer_files.back().wstring()}));
        ASSERT_TRUE(creators.back());
    }
    SetEvent(start.event.get());
    for (Handle& creator : creators) EXPECT_EQ(exit_code_of(creator), 0u) << "a creation failed";

    std::multiset<std::string> answered;
    for (const fs::Path& file : answer_files) {
        std::string text = fs::read_all(file).value_or("");
        for (std::size_t line = 0; line < text.size();) {
            std::size_t end = text.find('\n', line);
            answered.insert(text.substr(line, end - line));
            line = end + 1;
        }
    }
    std::set<std::string> distinct(answered.begin(), answered.end());
    EXPECT_EQ(distinct.size(), answered.size()) << "an id was answered twice";
    auto store = store::load_store();
    ASSERT_TRUE(store.has_value()) << store.error();
    std::multiset<std::string> stored;
    for (const store::Instance& instance : store->instances) stored.insert(instance.id);
    EXPECT_EQ(stored, answered);
    EXPECT_EQ(stored.size(), std::size_t{2 * kEach});
}

}  // namespace
}  // namespace tessaro::runtime
