// Desktop shortcuts written by the shell's own objects, read back the way the shell reads them.
#include <gtest/gtest.h>
#include <windows.h>

#include <objbase.h>
#include <propsys.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <vector>

#include "scoped_desktop.h"
#include "core/fs.h"
#include "runtime/shortcuts.h"
#include "runtime/shortcuts_win.h"
#include "runtime/taskbar_identity.h"
#include "core/utf16.h"

namespace tessaro::runtime {
namespace {

using Microsoft::WRL::ComPtr;

// What a saved shortcut tells the shell.
struct LinkFields {
    // Each field is filled by read_link from the matching getter of the loaded link, narrowed to
    // UTF-8.
    std::string target, arguments, working_dir, description, icon;
    // Stays -1 only until GetIconLocation writes the stored index into it; the tests here expect 0
    // for a written link.
    int icon_index = -1;
};

// Converts the reused buffer only up to its first null, so each getter's value must be
// null-terminated or it would carry the tail of an earlier, longer value.
std::string narrow_buffer(const wchar_t* text) { return narrow(text); }

// Reads a .lnk back through the shell's own link object and IPersistFile, the way the shell reads
// it. Yields nullopt only if the object cannot be made or the file cannot be loaded; the getters'
// results are not checked, so a field whose getter failed holds whatever the buffer had.
std::optional<LinkFields> read_link(const fs::Path& path) {
    // The result is ignored: on a thread already initialised the same way the call succeeds again,
    // so read_link can be called many times in one test.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link)))) return std::nullopt;
    ComPtr<IPersistFile> file;
    if (FAILED(link.As(&file)) || FAILED(file->Load(path.c_str(), STGM_READ))) return std::nullopt;
    LinkFields fields;
    wchar_t buffer[1024] = {};
    // SLGP_RAWPATH returns the target as stored, without expanding environment strings, so it can
    // be compared with the program's own path as written.
    link->GetPath(buffer, 1024, nullptr, SLGP_RAWPATH);
    fields.target = narrow_buffer(buffer);
    link->GetArguments(buffer, 1024);
    fields.arguments = narrow_buffer(buffer);
    link->GetWorkingDirectory(buffer, 1024);
    fields.working_dir = narrow_buffer(buffer);
    link->GetDescription(buffer, 1024);
    fields.description = narrow_buffer(buffer);
    link->GetIconLocation(buffer, 1024, &fields.icon_index);
    fields.icon = narrow_buffer(buffer);
    return fields;
}

// Each test gets a desktop of its own, through ScopedDesktop, and the system's shortcut steps with
// two of them replaced, so the steps see no WeChat and every shell notification is recorded.
class ShortcutsWine : public testing::Test {
protected:
    ShortcutsWine() {
        steps_ = system_shortcut_steps();
        // With no WeChat found, a shortcut written without an icon falls back to the program's own
        // path as its icon.
        steps_.find_wechat = [] { return std::optional<fs::Path>(); };
        // Records each notification in order, so a test can check which event a write or removal
        // sent and for which file.
        steps_.notify = [this](std::uint32_t event, const fs::Path& path) { events_.emplace_back(event, path); };
    }
    // Name is UTF-8; the file is the name plus ".lnk" in the test's desktop folder.
    fs::Path link(const std::string& name) const { return desktop_.folder() / fs::from_utf8(name + ".lnk"); }

    test::ScopedDesktop desktop_;
    ShortcutSteps steps_;
    std::vector<std::pair<std::uint32_t, fs::Path>> events_;
};

TEST_F(ShortcutsWine, WritesEveryFieldAndRecognisesItsOwnFile) {
    const std::string name = "\xE5\xB7\xA5\xE4\xBD\x9C";  // 工作
    // The icon file is never created; the link is expected to store the path as given.
    const fs::Path icon = desktop_.profile() / "icons" / "tq2-1734170000000.ico";
    ASSERT_TRUE(create_instance_shortcut("tq2", name, icon, steps_).has_value());

    auto exe = own_program_path();
    ASSERT_TRUE(exe.has_value());
    auto fields = read_link(link(name));
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->target, fs::to_utf8(*exe));
    EXPECT_EQ(fields->arguments, "--launch tq2");
    EXPECT_EQ(fields->working_dir, fs::to_utf8(exe->parent_path()));
    EXPECT_EQ(fields->description, "Tessaro\xE5\x88\x86\xE8\xBA\xAB\xE3\x80\x8C" + name + "\xE3\x80\x8D");  // Tessaro分身「工作」
    EXPECT_EQ(fields->icon, fs::to_utf8(icon));
    EXPECT_EQ(fields->icon_index, 0);

    // The owner's file counts as its own and not as taken; for another id the same file is taken
    // and not its own.
    EXPECT_TRUE(has_own_shortcut("tq2", name));
    EXPECT_FALSE(shortcut_name_taken("tq2", name));
    EXPECT_FALSE(has_own_shortcut("tq3", name));
    EXPECT_TRUE(shortcut_name_taken("tq3", name));
    // A first write sends exactly one event, a create for that link.
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0], std::pair(kShellEventCreate, link(name)));

    // Written again in place: the shell hears of an update.
    ASSERT_TRUE(create_instance_shortcut("tq2", name, std::nullopt, steps_).has_value());
    // Rewriting an existing link sends an update, not a second create.
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[1].first, kShellEventUpdateItem);
    EXPECT_EQ(read_link(link(name))->icon, fs::to_utf8(*exe));  // no icon and no WeChat: the program's own

    remove_instance_shortcut("tq2", name, steps_);
    EXPECT_FALSE(fs::has_metadata(link(name)));
    ASSERT_EQ(events_.size(), 3u);
    EXPECT_EQ(events_[2], std::pair(kShellEventDelete, link(name)));
}

// The character count after the arguments is the icon location's length; as a UTF-16 unit it
// can look like a character of an id ('-', a digit, a letter, '_'). The program's own shortcut
// must still be its own, and tq1 must still leave tq12's alone.
TEST_F(ShortcutsWine, OwnShortcutsMatchWhateverFollowsTheArgumentsAndTq1LeavesTq12Alone) {
    // Each length, read as a UTF-16 unit, is an id character in ASCII: 45 '-', 48 '0', 57 '9', 65
    // 'A', 95 '_', 97 'a', 122 'z'.
    for (std::size_t length : {45, 48, 57, 65, 95, 97, 122}) {
        SCOPED_TRACE(length);
        std::string icon = "C:\\";
        // The 'i's fill what "C:\" (3) and ".ico" (4) leave: for 45, 38 of them.
        icon += std::string(length - icon.size() - 4, 'i') + ".ico";
        ASSERT_EQ(icon.size(), length);
        // From the second pass on this rewrites tq12's existing "twelve" link in place.
        ASSERT_TRUE(create_instance_shortcut("tq12", "twelve", fs::from_utf8(icon), steps_).has_value());
        EXPECT_TRUE(has_own_shortcut("tq12", "twelve"));
        EXPECT_FALSE(has_own_shortcut("tq1", "twelve"));
        EXPECT_TRUE(shortcut_name_taken("tq1", "twelve"));
        // tq1's removal must not take tq12's file, even though "tq1" is a prefix of "tq12".
        remove_instance_shortcut("tq1", "twelve", steps_);
        EXPECT_TRUE(fs::has_metadata(link("twelve")));
        // tq1's own link, with the same icon length, must still be recognised as its own.
        ASSERT_TRUE(create_instance_shortcut("tq1", "one", fs::from_utf8(icon), steps_).has_value());
        EXPECT_TRUE(has_own_shortcut("tq1", "one"));
    }
    // Once the loop is done, tq1 may not overwrite tq12's "twelve"; the error names the shortcut
    // and says it was left alone.
    EXPECT_EQ(create_instance_shortcut("tq1", "twelve", std::nullopt, steps_).error(),
              "桌面上已经有一个叫「twelve」的快捷方式，不是Tessaro放的，没有覆盖它。可以先把它改个名再试");
}

// Wine neither keeps nor saves a shell link's properties, so the filling of a link is checked
// against a link and a property store that record what they are given, into one log.
class RecordingStore : public IPropertyStore {
public:
    // Holds a reference to the link's log, so store and link calls land in one list in the order
    // they were made.
    explicit RecordingStore(std::vector<std::string>& calls) : calls(calls) {}
    std::vector<std::string>& calls;

    // Refuses every interface; AddRef and Release count nothing because both recording objects
    // live on the stack and are never freed through COM.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetCount(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAt(DWORD, PROPERTYKEY*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY, PROPVARIANT*) override { return E_NOTIMPL; }
    // Logs the key as braced GUID and pid, the variant type, and the text only for VT_LPWSTR (31).
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override {
        wchar_t fmtid[64] = {};
        // 64 wide characters hold the 38-character braced GUID and its terminator.
        StringFromGUID2(key.fmtid, fmtid, 64);
        calls.push_back("set " + narrow(fmtid) + "/" + std::to_string(key.pid) + " vt=" + std::to_string(value.vt) +
                        " " + (value.vt == VT_LPWSTR ? narrow(value.pwszVal) : ""));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Commit() override {
        calls.push_back("commit");
        return S_OK;
    }
};

// A shell link that records its setters and hands out the recording store when it has one.
class RecordingLink : public IShellLinkW {
public:
    // Declared before store, which keeps a reference to it.
    std::vector<std::string> calls;
    // Cleared to stand for a link that offers no property store.
    bool has_store = true;
    RecordingStore store{calls};

    // Hands out the store for IPropertyStore only while has_store is set, itself for IUnknown and
    // IShellLinkW, otherwise null with E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (iid == IID_IPropertyStore && has_store) *out = static_cast<IPropertyStore*>(&store);
        if (iid == IID_IUnknown || iid == IID_IShellLinkW) *out = static_cast<IShellLinkW*>(this);
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetPath(LPWSTR, int, WIN32_FIND_DATAW*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE) override { return record("id list"); }
    HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR text) override { return record("description", text); }
    HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR text) override { return record("working dir", text); }
    HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR text) override { return record("arguments", text); }
    HRESULT STDMETHODCALLTYPE GetHotkey(WORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetHotkey(WORD) override { return record("hotkey"); }
    HRESULT STDMETHODCALLTYPE GetShowCmd(int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetShowCmd(int) override { return record("show"); }
    HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR, int, int*) override { return E_NOTIMPL; }
    // Logged as "path,index", for example "C:\icons\tq7-1734170000000.ico,0".
    HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR text, int index) override {
        return record("icon", text + std::wstring(L",") + std::to_wstring(index));
    }
    HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR, DWORD) override { return record("relative path"); }
    HRESULT STDMETHODCALLTYPE Resolve(HWND, DWORD) override { return record("resolve"); }
    HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR text) override { return record("path", text); }

private:
    // Appends the action, plus a space and the narrowed text when there is any: "arguments
    // --launch tq7".
    HRESULT record(const std::string& what, std::wstring_view text = {}) {
        calls.push_back(what + (text.empty() ? "" : " " + narrow(text)));
        return S_OK;
    }
};

// fill_shell_link is expected to call exactly these setters in this order, then set the
// AppUserModelID string on the link's property store and commit it; a hotkey, show command, id
// list, relative path or resolve call would show up in the log and fail the comparison.
TEST(ShortcutFill, TheSettersThenTheAppUserModelIdCommittedToTheLinksPropertyStore) {
    const ShellLinkSpec plan{.link_path = "C:\\Desktop\\工作.lnk",
                             .target = "C:\\Tessaro\\tessaro.exe",
                             .arguments = "--launch tq7",
                             .working_dir = "C:\\Tessaro",
                             .icon_location = "C:\\icons\\tq7-1734170000000.ico",
                             .description = "Tessaro分身「工作」",
                             .app_id = "Ostrell.Tessaro.tq7.1734170000000"};
    const std::vector<std::string> setters = {
        "path C:\\Tessaro\\tessaro.exe",
        "arguments --launch tq7",
        "working dir C:\\Tessaro",
        "description Tessaro分身「工作」",
        "icon C:\\icons\\tq7-1734170000000.ico,0",
    };
    RecordingLink link;
    fill_shell_link(link, plan);
    auto expected = setters;
    expected.push_back("set {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}/5 vt=31 Ostrell.Tessaro.tq7.1734170000000");
    expected.push_back("commit");
    EXPECT_EQ(link.calls, expected);

    // A link without a property store is still filled, only without the AppUserModelID.
    RecordingLink bare;
    bare.has_store = false;
    fill_shell_link(bare, plan);
    EXPECT_EQ(bare.calls, setters);
}

// desktop_folder takes the Shell Folders value first, then USERPROFILE\Desktop if that value's
// folder does not exist, and nothing if neither exists.
TEST_F(ShortcutsWine, DesktopFromTheRegistryElseTheProfileElseNone) {
    EXPECT_EQ(desktop_folder(), desktop_.folder());
    {
        // Points the registry at a folder never created, so only the profile fallback is left.
        test::ScopedRegistryValue gone(HKEY_CURRENT_USER, test::kShellFoldersKey, "Desktop",
                                       fs::to_utf8(desktop_.profile() / "moved-away"));
        EXPECT_EQ(desktop_folder(), desktop_.profile() / "Desktop");  // the USERPROFILE fallback
        // A profile folder that does not exist either, so no desktop is found.
        test::ScopedEnv no_profile("USERPROFILE", fs::to_utf8(desktop_.profile() / "nobody"));
        EXPECT_EQ(desktop_folder(), std::nullopt);
        EXPECT_EQ(create_instance_shortcut("tq2", "x", std::nullopt, steps_).error(), "没有找到桌面文件夹");
    }
    // A create that found no desktop sends no notification.
    EXPECT_TRUE(events_.empty());
}

// Saving into a folder that does not exist fails, and the error is expected to carry the system
// result as eight lower-case hex digits.
TEST_F(ShortcutsWine, SaveFailureCarriesTheSystemResultInLowerCaseHex) {
    ShellLinkSpec plan{.link_path = fs::to_utf8(desktop_.folder() / "no-such-folder" / "x.lnk"),
                       .target = "C:\\windows\\notepad.exe",
                       .arguments = "--launch tq2",
                       .working_dir = "C:\\windows",
                       .icon_location = "C:\\windows\\notepad.exe",
                       .description = "d",
                       .app_id = "Ostrell.Tessaro.tq2"};
    auto written = write_shell_link(plan);
    ASSERT_FALSE(written.has_value());
    const std::string prefix = "保存快捷方式失败（系统接口返回 0x8";
    EXPECT_TRUE(written.error().starts_with(prefix)) << written.error();
    EXPECT_TRUE(written.error().ends_with("）")) << written.error();
    // Starts one byte back, at the prefix's '8', so the eight digits are the whole result:
    // "...0x80070003）" gives "80070003". Both sizes are in UTF-8 bytes, so the prefix's multibyte
    // characters do not shift the offset.
    std::string digits = written.error().substr(prefix.size() - 1, 8);
    EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << written.error();
}

}  // namespace
}  // namespace tessaro::runtime
