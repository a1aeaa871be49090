// The stand-ins other tests rely on: the fake WeChat (Weixin.exe) and the taskkill of the test
// prefix, and the registry helper.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "../fixtures/fake_wechat/wechat_icon.h"
#include "../unit/test_env.h"
#include "core/command_line.h"
#include "core/fs.h"
#include "registry_fixture.h"
#include "started_process.h"
#include "win/child_process.h"
#include "core/win_handle.h"
#include "win/registry.h"
#include "core/utf16.h"
#include "wine_paths.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;

// Computed once when the test program loads. The text before its last backslash is both the
// working directory that start gives and the folder checked for a version folder.
const std::string kFakeWeChat = test::built_program("fixtures/wechat/Weixin.exe");

// A folder of its own per test, removed afterwards.
class FakeWeChatTest : public testing::Test {
protected:
    void SetUp() override {
        std::string test_name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // The process id and the test name keep this folder apart from those of other tests and
        // other test runs.
        dir_ = std::filesystem::temp_directory_path() /
               ("tessaro-fake-wechat-" + std::to_string(GetCurrentProcessId()) + "-" + test_name);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // Still-running fakes are ended before the folder goes, since a running fake may still be
        // appending to its record there.
        for (const Handle& process : started_)
            if (process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process.get(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string path(const std::string& name) const { return fs::to_utf8(dir_ / fs::from_utf8(name)); }

    // A plain copy of the process handle; started_ owns it, so callers must not close it.
    struct Started {
        HANDLE process = nullptr;  // held by the fixture until the test's end
        DWORD pid = 0;
    };

    // The fake with this process's environment plus overrides (an empty value removes a variable).
    Started start(const std::map<std::string, std::string>& overrides) {
        std::map<std::wstring, std::wstring> vars;
        wchar_t* block = GetEnvironmentStringsW();
        // Copies this process's environment. The search for '=' starts at index 1, so entries
        // whose name begins with '=' keep it in the name.
        for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
            std::wstring text = entry;
            size_t eq = text.find(L'=', 1);
            if (eq != std::wstring::npos) vars[text.substr(0, eq)] = text.substr(eq + 1);
        }
        FreeEnvironmentStringsW(block);
        for (const auto& [name, value] : overrides) {
            // An empty override removes the variable, which is how tests take away a setting the
            // test process itself may carry.
            if (value.empty())
                vars.erase(widen(name));
            else
                vars[widen(name)] = widen(value);
        }
        std::wstring environment;
        // Each NAME=value ends in a NUL and one more NUL closes the block; the map yields names
        // sorted by code unit.
        for (const auto& [name, value] : vars) environment += name + L"=" + value + L'\0';
        environment += L'\0';

        std::wstring program = widen(kFakeWeChat);
        std::wstring line = L"\"" + program + L"\"";
        // The working directory is the program's own folder, which the first test reads back as
        // CWD.
        std::wstring folder = program.substr(0, program.rfind(L'\\'));
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // No handles are inherited, and CREATE_UNICODE_ENVIRONMENT is needed because the block is
        // wide text. If creation fails, pi stays zeroed and a null handle with id 0 is stored and
        // returned.
        EXPECT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                                   environment.data(), folder.c_str(), &si, &pi));
        CloseHandle(pi.hThread);
        // Kept so TearDown can end the process if the test stops early.
        started_.emplace_back(pi.hProcess);
        return {pi.hProcess, pi.dwProcessId};
    }

    // The record as NAME -> value, once the fake has written it.
    std::map<std::string, std::string> record(const std::string& file) {
        // 600 tries 100 ms apart give the fake about 60 s to write its record.
        for (int i = 0; i < 600; ++i) {
            if (auto text = fs::read_all(fs::from_utf8(file))) {
                std::map<std::string, std::string> fields;
                size_t start = 0;
                while (start < text->size()) {
                    size_t end = text->find('\n', start);
                    std::string line = text->substr(start, end - start);
                    size_t eq = line.find('=');
                    // Unlike read_fake_record, a later line with the same name replaces an earlier
                    // one, and a last line with no line end is still read.
                    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
                    // With no line end left, start jumps to the end so the loop stops after that
                    // last line.
                    start = end == std::string::npos ? text->size() : end + 1;
                }
                return fields;
            }
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "no record at " << file;
        return {};
    }

    // A fake that a started one started in turn, known by the id it recorded; null when that id
    // no longer leads to it.
    HANDLE adopt(DWORD pid) {
        // began_ and the image name go along with the id; the handle joins started_ so TearDown
        // ends this process too.
        started_.push_back(test::open_started_process(pid, L"Weixin.exe", began_));
        return started_.back().get();
    }

private:
    // Taken when the fixture is built, before any process the test starts.
    const ULONGLONG began_ = test::system_time_now();
    std::filesystem::path dir_;
    std::vector<Handle> started_;
};

struct WindowSearch {
    DWORD pid;
    std::vector<HWND> windows;
};

BOOL CALLBACK collect_window(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // EnumWindows visits top-level windows only. Windows of other processes and hidden ones are
    // skipped, and TRUE keeps the walk going to the last window.
    if (pid == search->pid && IsWindowVisible(window)) search->windows.push_back(window);
    return TRUE;
}

// The process's visible top-level windows, once it has any (empty after 60 s: a loaded machine may
// take long to start a Wine process).
std::vector<HWND> wait_for_windows(DWORD pid) {
    // Returns as soon as any visible window is found, so it counts only the windows present at
    // that moment.
    for (int i = 0; i < 600; ++i) {
        WindowSearch search{pid, {}};
        EnumWindows(collect_window, reinterpret_cast<LPARAM>(&search));
        if (!search.windows.empty()) return search.windows;
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

std::wstring class_of(HWND window) {
    wchar_t name[256] = {};
    // GetClassNameW returns the count copied, or 0 on failure, so the string holds exactly the
    // name or nothing; longer names are cut to 255 characters.
    return std::wstring(name, GetClassNameW(window, name, 256));
}

std::string title_of(HWND window) {
    wchar_t title[256] = {};
    // Same pattern as class_of, then converted to UTF-8 for comparison with narrow strings.
    return narrow(std::wstring_view(title, GetWindowTextW(window, title, 256)));
}

bool is_tool_window(HWND window) { return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0; }

// nullopt when the wait times out or fails; the exit code is read only once the process has ended.
std::optional<DWORD> exit_code_within(HANDLE process, DWORD milliseconds) {
    if (WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
}

win::Finished taskkill(const std::vector<std::string>& args) {
    auto finished = win::run_captured(win::system_program("taskkill.exe"), args);
    EXPECT_TRUE(finished.has_value()) << "taskkill did not start";
    // If taskkill could not start, exit code 999 and empty output make the caller's checks fail
    // rather than touch an empty result.
    return finished.value_or(win::Finished{999, ""});
}

TEST_F(FakeWeChatTest, RecordsItsFoldersShowsItsMainWindowAndClosesPolitely) {
    const std::string profile = "C:\\profiles\\\xE5\x88\x86\xE8\xBA\xAB 1";  // 分身 1
    auto fake = start({{"FAKE_WECHAT_RECORD", path("record.txt")},
                       {"FAKE_WECHAT_MODE", ""},
                       {"FAKE_WECHAT_CHILD", ""},
                       {"USERPROFILE", profile},
                       {"APPDATA", profile + "\\AppData\\Roaming"},
                       {"LOCALAPPDATA", profile + "\\AppData\\Local"}});

    // With the mode and child variables removed, exactly one visible main window is expected.
    auto windows = wait_for_windows(fake.pid);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(class_of(windows[0]).substr(0, 2), L"Qt");
    EXPECT_EQ(title_of(windows[0]), "\xE5\xBE\xAE\xE4\xBF\xA1");  // 微信
    EXPECT_FALSE(is_tool_window(windows[0]));

    auto fields = record(path("record.txt"));
    EXPECT_EQ(fields["USERPROFILE"], profile);
    EXPECT_EQ(fields["APPDATA"], profile + "\\AppData\\Roaming");
    EXPECT_EQ(fields["LOCALAPPDATA"], profile + "\\AppData\\Local");
    EXPECT_EQ(fields["PID"], std::to_string(fake.pid));
    // No child is started while FAKE_WECHAT_CHILD is removed, and that is recorded as id 0.
    EXPECT_EQ(fields["CHILD_PID"], "0");
    EXPECT_EQ(fields["CWD"], kFakeWeChat.substr(0, kFakeWeChat.rfind('\\')));
    EXPECT_EQ(fields["ARGS"], "");

    // Without /F, taskkill only asks the process to close; exit code 0 and CLOSED=polite show that
    // the fake closed itself on that request.
    auto killed = taskkill({"/PID", std::to_string(fake.pid), "/T"});
    EXPECT_EQ(killed.exit_code, 0u);
    EXPECT_NE(killed.output.find("SUCCESS: Sent termination signal to the process with PID " +
                                 std::to_string(fake.pid) + "."),
              std::string::npos)
        << killed.output;
    EXPECT_EQ(exit_code_within(fake.process, 60000), std::optional<DWORD>(0));
    // The record is read again, since the fake appends CLOSED only as it ends.
    EXPECT_EQ(record(path("record.txt"))["CLOSED"], "polite");
}

TEST_F(FakeWeChatTest, ExitToolAndMinimizedModes) {
    auto quitter = start({{"FAKE_WECHAT_RECORD", path("exit.txt")}, {"FAKE_WECHAT_MODE", "exit"}, {"FAKE_WECHAT_CHILD", ""}});
    // In exit mode the fake ends on its own with code 0, after writing its record.
    EXPECT_EQ(exit_code_within(quitter.process, 60000), std::optional<DWORD>(0));
    EXPECT_EQ(record(path("exit.txt"))["PID"], std::to_string(quitter.pid));

    // Run with no record variable, since only the windows are checked.
    auto tool = start({{"FAKE_WECHAT_RECORD", ""}, {"FAKE_WECHAT_MODE", "tool"}, {"FAKE_WECHAT_CHILD", ""}});
    auto windows = wait_for_windows(tool.pid);
    ASSERT_FALSE(windows.empty());
    // Every visible top-level window must carry the tool-window style, not just the first.
    for (HWND window : windows) EXPECT_TRUE(is_tool_window(window));

    auto minimized = start({{"FAKE_WECHAT_RECORD", ""}, {"FAKE_WECHAT_MODE", "minimized"}, {"FAKE_WECHAT_CHILD", ""}});
    windows = wait_for_windows(minimized.pid);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(IsIconic(windows[0]));
}

TEST_F(FakeWeChatTest, TaskkillReachesTheChildAndOnlyTheForcedRequestEndsAnIgnoringWeChat) {
    auto fake = start({{"FAKE_WECHAT_RECORD", path("tree.txt")},
                       {"FAKE_WECHAT_MODE", "ignore-close"},
                       {"FAKE_WECHAT_CHILD", "1"}});
    // With FAKE_WECHAT_CHILD set, the fake starts a second copy. It records that copy's id, and
    // the copy's own record goes to the same path plus .child.
    std::string child_pid = record(path("tree.txt"))["CHILD_PID"];
    ASSERT_NE(child_pid, "0");
    // Adopted so TearDown can end the child as well if the test stops early.
    HANDLE child = adopt(static_cast<DWORD>(std::stoul(child_pid)));
    ASSERT_TRUE(child);
    auto child_fields = record(path("tree.txt.child"));
    EXPECT_EQ(child_fields["PID"], child_pid);
    EXPECT_EQ(child_fields["CHILD_PID"], "0");  // the child starts no grandchild
    ASSERT_FALSE(wait_for_windows(fake.pid).empty());
    ASSERT_FALSE(wait_for_windows(static_cast<DWORD>(std::stoul(child_pid))).empty());

    std::string pid = std::to_string(fake.pid);
    auto polite = taskkill({"/t", "/pid", pid});  // letter case and order do not matter
    EXPECT_EQ(polite.exit_code, 0u);
    EXPECT_NE(polite.output.find("PID " + child_pid + ", child of PID " + pid), std::string::npos) << polite.output;
    // An ignoring fake is still running 1.5 s after the polite request.
    EXPECT_EQ(exit_code_within(fake.process, 1500), std::nullopt);

    // The forced run must report the root and the child separately, each by its id.
    auto forced = taskkill({"/F", "/PID", pid, "/T"});
    EXPECT_EQ(forced.exit_code, 0u);
    EXPECT_NE(forced.output.find("SUCCESS: The process with PID " + pid + " has been terminated."), std::string::npos)
        << forced.output;
    EXPECT_NE(forced.output.find("SUCCESS: The process with PID " + child_pid + " (child process of PID " + pid +
                                 ") has been terminated."),
              std::string::npos)
        << forced.output;
    EXPECT_TRUE(exit_code_within(fake.process, 60000).has_value());
    EXPECT_EQ(WaitForSingleObject(child, 60000), WAIT_OBJECT_0);
    // A forced end gives the fake no chance to write CLOSED.
    EXPECT_EQ(record(path("tree.txt")).count("CLOSED"), 0u);
}

TEST(TaskkillStandin, RejectsUnknownProcessesAndBadArguments) {
    struct Case {
        std::vector<std::string> args;
        unsigned long exit_code;
        std::string message;
    };
    // 4000000000 fits in a DWORD, so it parses but names no process, which gives code 128. A
    // missing /PID, a missing value, a non-number and an unknown switch all give code 1 with their
    // own message.
    const Case cases[] = {
        {{"/PID", "4000000000", "/T"}, 128, "ERROR: The process \"4000000000\" not found."},
        {{"/T", "/F"}, 1, "ERROR: Invalid syntax."},
        {{"/PID"}, 1, "ERROR: Invalid syntax. Value expected for '/PID'."},
        {{"/PID", "12x"}, 1, "ERROR: Invalid value '12x' for '/PID'."},
        {{"/PID", "4", "/Q"}, 1, "ERROR: Invalid argument/option - '/Q'."},
    };
    for (const Case& c : cases) {
        auto finished = taskkill(c.args);
        EXPECT_EQ(finished.exit_code, c.exit_code) << join_windows_command_line(c.args);
        EXPECT_NE(finished.output.find(c.message), std::string::npos) << finished.output;
    }
}

// A copy of the fake that never runs (started suspended), placed in a process tree as a test wants
// it: under `parent` when given, with `rules` (SDDL) as its own access rules when given. It is
// ended through the handle from its start.
class IdleProcess {
public:
    explicit IdleProcess(HANDLE parent = nullptr, const wchar_t* rules = nullptr) {
        std::wstring program = widen(kFakeWeChat);
        std::wstring line = L"\"" + program + L"\"";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        // If the rules do not convert, the constructor returns early with an empty handle, so
        // operator bool is false.
        if (rules && !ConvertStringSecurityDescriptorToSecurityDescriptorW(rules, SDDL_REVISION_1, &descriptor, nullptr))
            return;
        SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
        SIZE_T size = 0;
        // The first call only reports the needed buffer size; the second call, below, builds the
        // list in that buffer.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        std::vector<char> list(size);
        auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        DWORD flags = CREATE_SUSPENDED;
        // The list is built and used only when a parent is given.
        // PROC_THREAD_ATTRIBUTE_PARENT_PROCESS makes parent the new process's parent, and
        // EXTENDED_STARTUPINFO_PRESENT tells CreateProcessW to read the larger startup structure.
        if (parent && InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
            UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, &parent, sizeof parent,
                                      nullptr, nullptr);
            startup.lpAttributeList = attributes;
            flags |= EXTENDED_STARTUPINFO_PRESENT;
        }
        PROCESS_INFORMATION info{};
        // The descriptor, when given, sets who may open the new process; CREATE_SUSPENDED keeps
        // its code from ever running.
        if (CreateProcessW(program.c_str(), line.data(), descriptor ? &security : nullptr, nullptr, FALSE, flags,
                           nullptr, nullptr, &startup.StartupInfo, &info)) {
            process_.reset(info.hProcess);
            CloseHandle(info.hThread);
            pid_ = info.dwProcessId;
        }
        // lpAttributeList is set only when the list was built, so only a built list is deleted.
        if (startup.lpAttributeList) DeleteProcThreadAttributeList(attributes);
        LocalFree(descriptor);
    }
    ~IdleProcess() {
        // The process is ended only if it is still running (taskkill may have ended it), then
        // waited for so it is gone before the next test.
        if (running()) TerminateProcess(process_.get(), 1);
        WaitForSingleObject(process_.get(), 60000);
    }
    IdleProcess(const IdleProcess&) = delete;
    IdleProcess& operator=(const IdleProcess&) = delete;

    explicit operator bool() const { return static_cast<bool>(process_); }
    HANDLE handle() const { return process_.get(); }
    std::string pid() const { return std::to_string(pid_); }
    bool running() const { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
    bool ends_within(DWORD milliseconds) const { return WaitForSingleObject(process_.get(), milliseconds) == WAIT_OBJECT_0; }
    ULONGLONG created() const {
        FILETIME created{}, exited, kernel, user;
        GetProcessTimes(process_.get(), &created, &exited, &kernel, &user);
        // The FILETIME halves are joined into one 64-bit count of 100 ns ticks: high 1 and low 5
        // give 4294967301. This is the form written to TASKKILL_STANDIN_SNAPSHOT_TIME.
        return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    }

private:
    Handle process_;
    DWORD pid_ = 0;
};

// A process that cannot be examined may carry an id a newer process took: it is no child, and
// nothing is found below it. The rest of the tree ends as asked.
TEST(TaskkillStandin, APartOfTheTreeThatCannotBeExaminedIsLeftOutWithWhatIsBelowIt) {
    IdleProcess root;
    ASSERT_TRUE(root);
    // The tree is root with child and locked below it, and below_locked under locked.
    IdleProcess child(root.handle());
    IdleProcess locked(root.handle(), L"D:(A;;0x00100000;;;WD)");  // everyone may only wait for it
    ASSERT_TRUE(child && locked);
    IdleProcess below_locked(locked.handle());
    ASSERT_TRUE(below_locked);
    // The test process itself is refused even limited query access to locked, so the rules took
    // effect.
    ASSERT_FALSE(Handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, std::stoul(locked.pid()))));

    auto forced = taskkill({"/PID", root.pid(), "/T", "/F"});
    EXPECT_EQ(forced.exit_code, 0u) << forced.output;
    EXPECT_NE(forced.output.find("SUCCESS: The process with PID " + child.pid() + " (child process of PID " +
                                 root.pid() + ") has been terminated."),
              std::string::npos)
        << forced.output;
    EXPECT_TRUE(root.ends_within(60000));
    EXPECT_TRUE(child.ends_within(60000));
    // locked and everything under it survive, while the forced run still reports code 0.
    EXPECT_TRUE(locked.running());
    EXPECT_TRUE(below_locked.running()) << forced.output;
}

// A process that began after the snapshot took the id of one that ended, whether the snapshot
// shows it as a child or it is the process named. The time the stand-in reads before its snapshot
// is set between two starts.
TEST(TaskkillStandin, ProcessesCreatedAfterTheSnapshotAreLeftOut) {
    IdleProcess root;
    ASSERT_TRUE(root);
    IdleProcess later_child(root.handle());
    ASSERT_TRUE(later_child);
    // A strictly later creation time is what lets a snapshot time fall between the two starts.
    ASSERT_GT(later_child.created(), root.created());

    {
        // The snapshot time equals root's creation, so root counts as present and later_child as
        // newer; root ends and later_child is spared.
        test::ScopedEnv snapshot_time("TASKKILL_STANDIN_SNAPSHOT_TIME", std::to_string(root.created()));
        auto forced = taskkill({"/PID", root.pid(), "/T", "/F"});
        EXPECT_EQ(forced.exit_code, 0u) << forced.output;
        EXPECT_TRUE(root.ends_within(60000));
        EXPECT_TRUE(later_child.running()) << forced.output;
    }
    for (const char* mode : {"/F", "/T"}) {
        SCOPED_TRACE(mode);
        // One tick before later_child's creation, the named process itself counts as newer, so
        // both /F and /T refuse it as not found with code 128.
        test::ScopedEnv snapshot_time("TASKKILL_STANDIN_SNAPSHOT_TIME", std::to_string(later_child.created() - 1));
        auto refused = taskkill({"/PID", later_child.pid(), mode});
        EXPECT_EQ(refused.exit_code, 128u) << refused.output;
        EXPECT_NE(refused.output.find("ERROR: The process \"" + later_child.pid() + "\" not found."), std::string::npos)
            << refused.output;
        EXPECT_TRUE(later_child.running());
    }
}

// What icon extraction and version detection read: the first icon group's entries in file
// order (the PNG one stored with width 0) and the version folder beside the program.
TEST(FakeWeChatFiles, FirstIconGroupAndVersionFolder) {
    // The module is loaded only to read its resources, and it is freed once they are checked.
    HMODULE module = LoadLibraryExW(widen(kFakeWeChat).c_str(), nullptr, 0x22);
    ASSERT_NE(module, nullptr);
    HRSRC group_info = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));
    ASSERT_NE(group_info, nullptr);
    const auto* group = static_cast<const BYTE*>(LockResource(LoadResource(module, group_info)));
    const auto& expected = test::fake_wechat_icon::first_group;
    // Byte 4 of the group header is its entry count.
    ASSERT_EQ(group[4], std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        // Entries of 14 bytes follow the 6-byte header. Byte 0 is the width, bytes 6-7 the bit
        // count and bytes 12-13 the image's resource id, all little-endian.
        const BYTE* entry = group + 6 + 14 * i;
        // The width byte keeps size modulo 256, so 256 is stored as 0 and 48 as 48.
        EXPECT_EQ(entry[0], expected[i].size % 256);
        EXPECT_EQ(entry[6] | entry[7] << 8, expected[i].bit_count);
        WORD id = static_cast<WORD>(entry[12] | entry[13] << 8);
        HRSRC image_info = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));
        ASSERT_NE(image_info, nullptr);
        const auto* image = static_cast<const BYTE*>(LockResource(LoadResource(module, image_info)));
        // A PNG image starts with byte 0x89 followed by 'P'.
        EXPECT_EQ(image[0] == 0x89 && image[1] == 'P', expected[i].png) << "entry " << i;
    }
    // A second icon group must exist, though its entries are not examined.
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(14)), nullptr);
    FreeLibrary(module);

    std::string folder = kFakeWeChat.substr(0, kFakeWeChat.rfind('\\'));
    EXPECT_TRUE(fs::has_metadata(fs::from_utf8(folder + "\\4.0.3.22")));
}

TEST(RegistryFixture, CreatesInEitherViewAndRemovesOnlyWhatItAdded) {
    const std::string key = "SOFTWARE\\TessaroTest\\Uninstall\\Weixin";
    for (REGSAM view : {REGSAM(KEY_WOW64_64KEY), REGSAM(KEY_WOW64_32KEY)}) {
        {
            test::ScopedRegistryValue value(HKEY_LOCAL_MACHINE, key, "InstallLocation", "C:\\\xE5\xBE\xAE\xE4\xBF\xA1",
                                            REG_SZ, view);
            ASSERT_TRUE(value.ok());
            EXPECT_EQ(win::read_registry_string(HKEY_LOCAL_MACHINE, key, "InstallLocation", view),
                      "C:\\\xE5\xBE\xAE\xE4\xBF\xA1");
            REGSAM other = view == KEY_WOW64_64KEY ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
            EXPECT_EQ(win::read_registry_string(HKEY_LOCAL_MACHINE, key, "InstallLocation", other), std::nullopt);
        }
        HKEY gone = nullptr;
        // After the value's scope, SOFTWARE\TessaroTest no longer opens, so the keys the fixture
        // created are gone up to that root.
        EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\TessaroTest", 0, KEY_READ | view, &gone), ERROR_SUCCESS);
    }

    // A value on a key that already exists: the old value comes back, the key stays.
    const std::string shell_folders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    // May be nullopt; either way, the same value must come back after the scope.
    auto before = win::read_registry_string(HKEY_CURRENT_USER, shell_folders, "AppData");
    {
        test::ScopedRegistryValue moved(HKEY_CURRENT_USER, shell_folders, "AppData", "D:\\Data\\AppData\\Roaming",
                                        REG_EXPAND_SZ);
        test::ScopedRegistryValue multi(HKEY_CURRENT_USER, shell_folders, "TessaroMulti", std::vector<std::string>{"a", "b"});
        ASSERT_TRUE(moved.ok() && multi.ok());
        wchar_t texts[8] = {};
        DWORD size = sizeof texts;
        EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, widen(shell_folders).c_str(), L"TessaroMulti", RRF_RT_REG_MULTI_SZ,
                               nullptr, texts, &size),
                  ERROR_SUCCESS);
        // size is in bytes: 10 bytes are 5 wide characters, which are the two strings with their
        // NULs and the closing NUL.
        EXPECT_EQ(std::wstring_view(texts, size / sizeof(wchar_t)), std::wstring_view(L"a\0b\0\0", 5));
        EXPECT_EQ(win::read_registry_string(HKEY_CURRENT_USER, shell_folders, "AppData"), "D:\\Data\\AppData\\Roaming");
    }
    EXPECT_EQ(win::read_registry_string(HKEY_CURRENT_USER, shell_folders, "AppData"), before);
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, widen(shell_folders).c_str(), L"TessaroMulti", RRF_RT_ANY, nullptr,
                           nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace tessaro
