// Stopping a real process tree: the fake WeChat fixture and the prefix's taskkill stand-in.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../unit/test_env.h"
#include "store/store.h"
#include "runtime/process_map.h"
#include "runtime/stop_instance.h"
#include "core/win_handle.h"
#include "core/utf16.h"
#include "process_windows.h"
#include "wine_paths.h"

namespace tessaro::runtime {
namespace {

using namespace std::chrono_literals;

// The fixture program; ImageNameDecides copies it under other file names so only the image name
// differs between cases.
std::string fake_wechat() { return test::built_program("fixtures/wechat/Weixin.exe"); }

// A started program that is ended at the end of the test whatever happened.
class Started {
public:
    // When CreateProcessW fails, process_ stays empty and pid_ stays 0, so operator bool is false
    // and the tests' ASSERT_TRUE(program) stops them before they use the pid.
    explicit Started(const std::string& program) {
        std::wstring application = widen(program);
        std::wstring command_line = L"\"" + application + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &info))
            return;
        process_.reset(info.hProcess);
        CloseHandle(info.hThread);
        pid_ = info.dwProcessId;
    }
    // Only a process still running is ended (a zero wait gives WAIT_TIMEOUT), so a process that
    // exited by itself keeps the exit code the test checked; 99 differs from the 0 and 1 the tests
    // expect.
    ~Started() {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.get(), 99);
            WaitForSingleObject(process_.get(), 5000);  // so its program file can be removed
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    explicit operator bool() const { return static_cast<bool>(process_); }
    DWORD pid() const { return pid_; }
    HANDLE handle() const { return process_.get(); }
    bool ends_within(DWORD milliseconds) const { return WaitForSingleObject(process_.get(), milliseconds) == WAIT_OBJECT_0; }
    // Only meaningful after ends_within returned true: for a live process GetExitCodeProcess gives
    // STILL_ACTIVE (259), and if the call fails the result stays 0.
    DWORD exit_code() const {
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

private:
    Handle process_;
    DWORD pid_ = 0;
};

bool has_top_level_window(DWORD pid) { return test::visible_window_of(pid) != nullptr; }

// A polite request only reaches a window that exists.
bool wait_for_window(DWORD pid) {
    // 1200 tries of 50 ms each is 60 seconds in total.
    for (int i = 0; i < 1200; ++i) {  // up to a minute: a loaded machine starts Wine processes slowly
        if (has_top_level_window(pid)) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

std::string read_text(const fs::Path& path) { return fs::read_all(path).value_or(""); }

// Finds "name=" in the record and parses the digits after it; std::stoul stops at the first
// non-digit, so "CHILD_PID=4242\nCLOSED=polite" gives 4242. A missing name gives nullopt.
std::optional<DWORD> recorded(const std::string& record, const std::string& name) {
    auto at = record.find(name + "=");
    if (at == std::string::npos) return std::nullopt;
    return static_cast<DWORD>(std::stoul(record.substr(at + name.size() + 1)));
}

TEST(WeChatProcessAlive, ImageNameDecides) {
    test::TempDir folder;
    struct Case {
        const char* name;
        bool wechat;
    };
    // Matching is on the whole file name, ignoring case; names that only start with or contain a
    // WeChat name are refused.
    const Case cases[] = {
        {"Weixin.exe", true}, {"WECHAT.EXE", true}, {"WeChat2.exe", false}, {"weixinupdate.exe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::Path copy = folder.path() / c.name;
        ASSERT_TRUE(CopyFileW(widen(fake_wechat()).c_str(), copy.c_str(), FALSE));
        Started program(fs::to_utf8(copy));
        ASSERT_TRUE(program);
        EXPECT_EQ(is_wechat_process_alive(program.pid()), c.wechat);
    }
}

TEST(WeChatProcessAlive, EndedOrOtherProcessesAreNot) {
    // In this mode the fixture exits at once, so the test has an ended process whose handle is
    // still open.
    test::ScopedEnv exit_at_once("FAKE_WECHAT_MODE", "exit");
    Started ended(fake_wechat());
    ASSERT_TRUE(ended);
    ASSERT_TRUE(ended.ends_within(60000));
    // The handle is still open, so the id cannot have been reused.
    EXPECT_FALSE(is_wechat_process_alive(ended.pid()));
    EXPECT_FALSE(is_wechat_process_alive(GetCurrentProcessId()));
    EXPECT_FALSE(is_wechat_process_alive(0));
}

class StopWeChat : public ::testing::Test {
protected:
    fs::Path record() const { return scratch_.path() / "record.txt"; }

    test::ScopedAppData app_data_;
    test::TempDir scratch_;
    // Members are initialised in declaration order, so scratch_ exists before its path is put in
    // FAKE_WECHAT_RECORD, which the fixture reads to know where to write its record.
    test::ScopedEnv record_env_{"FAKE_WECHAT_RECORD", fs::to_utf8(scratch_.path() / "record.txt")};
};

TEST_F(StopWeChat, PoliteRequestEndsTheWholeTree) {
    test::ScopedEnv with_child("FAKE_WECHAT_CHILD", "1");
    Started wechat(fake_wechat());
    ASSERT_TRUE(wechat);
    ASSERT_TRUE(wait_for_window(wechat.pid()));
    // The record is read only after the parent's window appears, when the fixture has written the
    // child's id.
    auto child_pid = recorded(read_text(record()), "CHILD_PID");
    ASSERT_TRUE(child_pid && *child_pid != 0);
    // Holding a SYNCHRONIZE handle lets the test wait for the child's end and keeps its id from
    // being handed out again meanwhile.
    Handle child(OpenProcess(SYNCHRONIZE, FALSE, *child_pid));
    ASSERT_TRUE(child);
    ASSERT_TRUE(wait_for_window(*child_pid));

    store::InstanceStore store;
    store::Instance instance;
    instance.id = "tq2";
    instance.name = "工作";
    instance.index = 2;
    instance.bundle_id = "win2";
    store.instances.push_back(instance);
    ASSERT_TRUE(store::save_store(store).has_value());
    remember_instance_pid("tq2", wechat.pid());
    // A second entry that the stop must leave untouched; the final map check expects exactly this
    // entry to remain.
    remember_instance_pid("tq3", 77);
    EXPECT_TRUE(is_instance_running("tq2"));

    ASSERT_TRUE(stop_instance("tq2").has_value());
    ASSERT_TRUE(wechat.ends_within(60000));
    EXPECT_EQ(wechat.exit_code(), 0u);  // closed its window itself
    EXPECT_NE(read_text(record()).find("CLOSED=polite"), std::string::npos);
    EXPECT_EQ(WaitForSingleObject(child.get(), 60000), WAIT_OBJECT_0);
    EXPECT_FALSE(is_instance_running("tq2"));
    EXPECT_EQ(read_pid_map(), (PidMap{{"tq3", 77}}));
}

TEST_F(StopWeChat, IgnoredCloseNeedsTheForcedRequest) {
    test::ScopedEnv ignore_close("FAKE_WECHAT_MODE", "ignore-close");
    Started wechat(fake_wechat());
    ASSERT_TRUE(wechat);
    ASSERT_TRUE(wait_for_window(wechat.pid()));
    remember_instance_pid("tq2", wechat.pid());

    // This fixture ignores the close request, so only a forced end stops it; the missing
    // CLOSED=polite line shows the polite path did not end it.
    ASSERT_TRUE(stop_instance_process("tq2").has_value());
    ASSERT_TRUE(wechat.ends_within(60000));
    EXPECT_EQ(wechat.exit_code(), 1u);  // terminated by taskkill /F
    EXPECT_EQ(read_text(record()).find("CLOSED=polite"), std::string::npos);
    // The stopped id leaves the process map even though the process had to be forced.
    EXPECT_EQ(read_pid_map(), PidMap{});
}

}  // namespace
}  // namespace tessaro::runtime
