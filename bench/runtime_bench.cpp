// Launch and watcher figures under Wine, with the fake WeChat:
//   1. launch_instance of a WeChat that shows its window at once: from the window appearing (the
//      fake records the system time right after showing it) to launch_instance returning;
//   2. one watcher pass (process-map read, process test, identity) while 200 other top-level
//      windows exist, and the first pass over an instance's 200 new windows;
//   3. the CPU time of 10 watchers over a minute once their 30-second fast phase is over.
// runtime_bench.exe [seconds of the CPU measurement, default 60; 0 skips it]
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <thread>

#include "percentiles.h"
#include "runtime/launch.h"
#include "runtime/process_map.h"
#include "runtime/profile_preparation.h"
#include "runtime/taskbar_identity.h"
#include "runtime/taskbar_watcher.h"
#include "test_env.h"
#include "win/child_process.h"
#include "core/win_handle.h"
#include "core/utf16.h"

using namespace tessaro;
using namespace std::chrono_literals;

namespace {

fs::Path build_dir() { return runtime::own_program_path()->parent_path().parent_path(); }
fs::Path fake_wechat() { return build_dir() / "fixtures" / "wechat" / "Weixin.exe"; }
fs::Path sample_icon() { return build_dir().parent_path().parent_path() / "tests/fixtures/fake_wechat/wechat.ico"; }

// The system time in 100-nanosecond ticks, the same units shown_at parses from the fake's record.
std::uint64_t now_ticks() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// Kills the process with exit code 9 and waits up to 5 s for it to end; a pid that can no longer
// be opened is skipped.
void end_process(std::uint32_t pid) {
    Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    if (!process) return;
    TerminateProcess(process.get(), 9);
    WaitForSingleObject(process.get(), 5000);
}

// Polls the record about once every 10 ms, 100 times (about one second), for "SHOWN=main " and
// parses the number after its 11 characters; nullopt if it never appears.
std::optional<std::uint64_t> shown_at(const fs::Path& record) {
    for (int i = 0; i < 100; ++i) {
        std::string text = fs::read_all(record).value_or("");
        if (auto at = text.find("SHOWN=main "); at != std::string::npos) return std::stoull(text.substr(at + 11));
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// The same percentile picks as bench::report, taken from samples gathered elsewhere, so the round
// count is the vector's size.
void print_ms(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[static_cast<size_t>(q * (ms.size() - 1))]; };
    std::printf("%-40s p50 %8.1f ms   p95 %8.1f ms   max %8.1f ms   (%zu rounds)\n", name, at(0.5), at(0.95),
                ms.back(), ms.size());
}

// Twelve rounds of lock, launch and kill on instance "tqb1", each round starting with the record
// removed so shown_at cannot read the previous round's time.
void launch_latency(const runtime::ProfileHost& host, const fs::Path& scratch) {
    fs::Path record = scratch / "record.txt";
    test::ScopedEnv record_env("FAKE_WECHAT_RECORD", fs::to_utf8(record));
    std::vector<double> after_window, whole;
    for (int round = 0; round < 12; ++round) {
        std::filesystem::remove(record);
        auto start = std::chrono::steady_clock::now();
        auto held = runtime::lock_instance_profile("tqb1");
        if (!held) {
            std::printf("launch failed: %s\n", held.error().c_str());
            return;
        }
        auto launched = runtime::launch_instance(std::move(*held), "tqb1", "bench", fake_wechat(), host);
        // Read right after launch_instance returns, to be compared with the time the fake recorded
        // after showing its window.
        std::uint64_t returned = now_ticks();
        whole.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        auto shown = shown_at(record);
        if (!launched || !shown) {
            std::printf("launch failed: %s\n", launched ? "no window record" : launched.error().c_str());
            return;
        }
        // Ticks to milliseconds: 52,000 ticks of 100 ns give 5.2 ms; round 0 is left out of this
        // series but still counted in the whole-call series.
        if (round > 0) after_window.push_back((static_cast<double>(returned) - static_cast<double>(*shown)) / 10000.0);  // the first warms the prefix
        // Ending the process and forgetting its pid leaves the next round to start as a fresh
        // launch.
        if (auto pid = runtime::instance_pid("tqb1")) end_process(*pid);
        runtime::forget_instance_pid("tqb1");
    }
    print_ms("launch: window shown -> launch returns", after_window);
    print_ms("launch: whole call (profile included)", whole);
}

LRESULT CALLBACK plain_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// Creates 200 top-level windows in this process so every watcher pass has them to look through,
// then times passes for a separate fake instance and for this process's own windows.
void watcher_pass(const fs::Path& scratch) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = plain_proc;
    window_class.lpszClassName = L"TessaroBenchWindow";
    RegisterClassW(&window_class);
    std::vector<HWND> windows;
    for (int i = 0; i < 200; ++i)
        windows.push_back(CreateWindowExW(0, L"TessaroBenchWindow", L"bench", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                          nullptr, nullptr, nullptr, nullptr));

    // A running fake instance with its own windows, among the 200 of this process.
    test::ScopedEnv record_env("FAKE_WECHAT_RECORD", fs::to_utf8(scratch / "pass.txt"));
    win::ChildSpec plan;
    plan.application = fake_wechat().wstring();
    plan.command_line = L"\"" + plan.application + L"\"";
    auto child = win::start_child(plan);
    // Without a started child and its shown-window record there is nothing to measure, so the
    // function returns.
    if (!child || !shown_at(scratch / "pass.txt")) return;
    runtime::remember_instance_pid("tqb2", child->pid);
    runtime::TaskbarIdentity identity = runtime::new_taskbar_identity("tqb2", "bench");
    // Applies the identity only when the instance's remembered pid exists and either the pid is
    // this process or the remembered process is a live WeChat.
    auto pass = [&](runtime::TaskbarIdentity& id, std::uint32_t pid) {
        auto entry = runtime::instance_pid(id.id);
        if (entry && (pid == GetCurrentProcessId() || runtime::is_wechat_process_alive(*entry)))
            runtime::apply_taskbar_identity(id, pid);
    };
    // One untimed pass first, so the timed passes measure a pass over windows already handled.
    pass(identity, child->pid);
    bench::report("watcher pass, 200 other windows", 200, [&] { pass(identity, child->pid); });
    end_process(child->pid);

    // The first pass over an instance whose 200 windows are all new (this process plays it).
    runtime::remember_instance_pid("tqb3", GetCurrentProcessId());
    // A new identity each round makes every one of the 200 windows new to the pass, as on an
    // instance's first pass.
    bench::report("first pass over 200 new windows (icon)", 20, [&] {
        runtime::TaskbarIdentity fresh = runtime::new_taskbar_identity("tqb3", "bench");
        pass(fresh, GetCurrentProcessId());
    });
    for (HWND window : windows) DestroyWindow(window);
}

// Kernel plus user time of the whole process; FILETIME counts 100-ns units, so dividing by 1e7
// gives seconds.
double process_cpu_seconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto value = [](const FILETIME& t) { return ((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7; };
    return value(kernel) + value(user);
}

void watcher_cpu(const fs::Path& scratch, int seconds) {
    // Unset so the ten fakes write no window records.
    test::ScopedEnv record_env("FAKE_WECHAT_RECORD", std::nullopt);
    std::vector<std::uint32_t> pids;
    // Ten fake instances, each remembered under "tqc0" to "tqc9" with its own watcher; a child
    // that fails to start is skipped and gets no watcher.
    for (int i = 0; i < 10; ++i) {
        win::ChildSpec plan;
        plan.application = fake_wechat().wstring();
        plan.command_line = L"\"" + plan.application + L"\"";
        auto child = win::start_child(plan);
        if (!child) continue;
        std::string id = "tqc" + std::to_string(i);
        runtime::remember_instance_pid(id, child->pid);
        pids.push_back(child->pid);
        runtime::spawn_taskbar_watcher(id, "bench " + std::to_string(i));
    }
    // One second past the watchers' 30-second fast phase, so only the slower phase is measured.
    std::this_thread::sleep_for(31s);  // the fast phase
    double before = process_cpu_seconds();
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double used = process_cpu_seconds() - before;
    // Percent of one core is CPU over wall time: 0.6 s over 60 s prints 1 %.
    std::printf("%-40s %8.3f %% of one core (%.2f s CPU over %.0f s, %zu watchers)\n", "10 watchers after the fast phase",
                100.0 * used / wall, used, wall, runtime::watched_instances().size());
    for (std::uint32_t pid : pids) end_process(pid);
    (void)scratch;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // A first argument that is not a number parses as 0, which skips the CPU measurement.
    int cpu_seconds = argc > 1 ? static_cast<int>(std::wcstol(argv[1], nullptr, 10)) : 60;
    test::TempDir scratch;
    test::TempDir home;
    test::ScopedAppData app_data;
    test::ScopedEnv home_env("USERPROFILE", home.utf8());
    test::ScopedEnv mode_env("FAKE_WECHAT_MODE", std::nullopt);
    std::filesystem::create_directories(app_data.data_dir() / "icons");
    // Each instance id used below gets an icon file named "<id>-1.ico" copied from the sample.
    for (const char* id : {"tqb1", "tqb2", "tqb3", "tqc0", "tqc1", "tqc2", "tqc3", "tqc4", "tqc5", "tqc6", "tqc7",
                           "tqc8", "tqc9"})
        std::filesystem::copy_file(sample_icon(), app_data.data_dir() / "icons" / (std::string(id) + "-1.ico"));
    for (const char* name : {"Desktop", "Roaming"}) std::filesystem::create_directories(scratch.path() / name);
    runtime::ProfileHost host = runtime::system_profile_host();
    // Sends the Desktop and Roaming known folders into the scratch directory, so launches touch
    // nothing of the real profile; any other folder is reported as absent.
    host.known_folder = [&](const runtime::KnownFolder& folder) -> std::optional<fs::Path> {
        if (folder.id == runtime::kDesktopFolder.id) return scratch.path() / "Desktop";
        if (folder.id == runtime::kRoamingAppDataFolder.id) return scratch.path() / "Roaming";
        return std::nullopt;
    };

    launch_latency(host, scratch.path());
    watcher_pass(scratch.path());
    // The CPU measurement runs last and only when asked for, as it takes over half a minute.
    if (cpu_seconds > 0) watcher_cpu(scratch.path(), cpu_seconds);
    return 0;
}
