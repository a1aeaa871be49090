// The one process runner: children inherit their own standard handles and nothing else.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "../unit/test_env.h"
#include "win/child_process.h"
#include "core/win_handle.h"
#include "core/utf16.h"
#include "wine_paths.h"

namespace tessaro::win {
namespace {

using namespace std::chrono_literals;

// A WeChat-like child that lives until the test ends it, started the way a launch starts WeChat:
// with this process's standard handles.
class LongLived {
public:
    LongLived() {
        ChildSpec plan;
        plan.application = widen(test::built_program("fixtures/wechat/Weixin.exe"));
        plan.command_line = L"\"" + plan.application + L"\"";
        share_own_std_handles(plan);
        auto started = start_child(plan);
        EXPECT_TRUE(started.has_value());
        if (started) child_ = std::move(*started);
    }
    ~LongLived() { end(); }
    bool running() const { return child_.process && WaitForSingleObject(child_.process.get(), 0) == WAIT_TIMEOUT; }
    DWORD code() const { DWORD c = 0; GetExitCodeProcess(child_.process.get(), &c); return c; }
    void end() {
        if (!running()) return;
        TerminateProcess(child_.process.get(), 9);
        WaitForSingleObject(child_.process.get(), 5000);
    }

private:
    Child child_;
};

TEST(ChildProcess, ALongLivedChildInheritsNoPipeEndOfACapture) {
    // An inheritable write end, as a capture in progress once held one: a child started now that
    // inherited everything would keep the pipe open for its whole life.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_raw = nullptr, write_raw = nullptr;
    ASSERT_TRUE(CreatePipe(&read_raw, &write_raw, &inherit, 0));
    Handle read_end(read_raw), write_end(write_raw);

    LongLived wechat;
    write_end.reset();
    auto end_of_file = std::async(std::launch::async, [&] {
        char byte;
        DWORD got = 0;
        return !ReadFile(read_end.get(), &byte, 1, &got, nullptr) || got == 0;
    });
    // The end comes at once; the bound is only for a pipe that a child keeps open.
    bool seen = end_of_file.wait_for(60s) == std::future_status::ready;
    EXPECT_TRUE(wechat.running());
    wechat.end();  // unblocks the reader when the fault is there
    EXPECT_TRUE(seen) << "the long-lived child holds the pipe";
    EXPECT_TRUE(end_of_file.get());
}

// Polls until the file exists; false after two minutes (a loaded machine starts Wine processes slowly).
bool appears(const std::filesystem::path& file) {
    for (auto give_up = std::chrono::steady_clock::now() + 2min; std::chrono::steady_clock::now() < give_up;
         std::this_thread::sleep_for(20ms))
        if (std::filesystem::exists(file)) return true;
    return false;
}

TEST(ChildProcess, ACaptureOverlappingALongLivedChildEndsWithItsOwnChild) {
    LongLived before;
    // The capture's child lives until told: `during` surely starts while the capture is open.
    test::TempDir hold;
    auto capture = std::async(std::launch::async, [&] {
        return run_captured(test::built_program("fixtures/fake_updater.exe"), {"--hold", hold.utf8()});
    });
    struct Go {
        std::filesystem::path file;
        void operator()() const { std::ofstream(file) << ""; }
        ~Go() { (*this)(); }  // also when the test stops early, before the capture is waited for
    } go{hold.path() / "go"};
    ASSERT_TRUE(appears(hold.path() / "started")) << "the capture's child did not start";
    LongLived during;  // started while the capture's child runs
    go();
    // Its child ends at once; the bound is only for a capture that waits on another's child.
    bool returned = capture.wait_for(60s) == std::future_status::ready;
    EXPECT_TRUE(before.running() && during.running()) << before.code() << " " << during.code();
    before.end();
    during.end();
    ASSERT_TRUE(returned) << "the capture waited for a child that was not its own";
    auto finished = capture.get();
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->output, "updated\n");
    EXPECT_EQ(finished->exit_code, 0u);
}

TEST(ChildProcess, QuietRunsReportTheExitCodeAndStartFailures) {
    auto code = run_quietly(system_program("cmd.exe"), {"/c", "exit 7"});
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 7u);
    auto missing = run_quietly(system_program("no-such-program.exe"), {});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
}

TEST(ChildProcess, EnvironmentBlockReplacesNamesWithoutRegardToCase) {
    SetEnvironmentVariableW(L"TessaroBlockTest", L"old");
    std::wstring block = environment_block_with({{L"TESSAROBLOCKTEST", L"new"}, {L"TessaroAdded", L"\u5206\u8EAB"}});
    SetEnvironmentVariableW(L"TessaroBlockTest", nullptr);
    std::vector<std::wstring> entries;
    for (size_t at = 0; at < block.size() && block[at] != L'\0'; at = block.find(L'\0', at) + 1)
        entries.emplace_back(block.c_str() + at);
    ASSERT_EQ(block.back(), L'\0');
    ASSERT_EQ(block[block.size() - 2], L'\0');
    auto count = [&](std::wstring_view prefix) {
        return std::count_if(entries.begin(), entries.end(), [&](const std::wstring& e) {
            return CompareStringOrdinal(e.c_str(), static_cast<int>(std::min(e.size(), prefix.size())), prefix.data(),
                                        static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
        });
    };
    EXPECT_EQ(count(L"TessaroBlockTest="), 1);
    EXPECT_NE(std::find(entries.begin(), entries.end(), L"TESSAROBLOCKTEST=new"), entries.end());
    EXPECT_NE(std::find(entries.begin(), entries.end(), L"TessaroAdded=\u5206\u8EAB"), entries.end());
    EXPECT_GT(count(L"PATH="), 0);  // the rest of ours stays
    for (size_t i = 1; i < entries.size(); ++i) {
        if (entries[i - 1].starts_with(L'=')) continue;
        std::wstring_view a = std::wstring_view(entries[i - 1]).substr(0, entries[i - 1].find(L'='));
        std::wstring_view b = std::wstring_view(entries[i]).substr(0, entries[i].find(L'='));
        EXPECT_NE(CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE),
                  CSTR_GREATER_THAN)
            << "not sorted at " << i;
    }
}

}  // namespace
}  // namespace tessaro::win
