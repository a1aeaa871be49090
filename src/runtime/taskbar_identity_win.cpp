#include <windows.h>
#include <objbase.h>
#include <propidl.h>
#include <propsys.h>
#include <shellapi.h>
#include <wrl/client.h>

#include <algorithm>

#include "runtime/taskbar_identity.h"
#include "runtime/taskbar_identity_win.h"
#include "core/utf16.h"

namespace tessaro::runtime {
namespace {

// The AppUserModel property set of a window's property store.
constexpr GUID kAppUserModelFormat = {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}};

struct WindowSearch {
    DWORD pid;
    std::vector<WindowId> windows;
};

BOOL CALLBACK collect_unowned(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner_pid = 0;
    GetWindowThreadProcessId(window, &owner_pid);
    if (owner_pid == search->pid && GetWindow(window, GW_OWNER) == nullptr)
        search->windows.push_back(reinterpret_cast<WindowId>(window));
    return TRUE;
}

bool set_properties(WindowId window, const std::vector<WindowProperty>& values) {
    Microsoft::WRL::ComPtr<IPropertyStore> store;
    if (FAILED(SHGetPropertyStoreForWindow(reinterpret_cast<HWND>(window), IID_IPropertyStore,
                                           reinterpret_cast<void**>(store.GetAddressOf()))))
        return false;
    for (const WindowProperty& value : values) {
        std::wstring text = widen(value.value);
        PROPERTYKEY key{kAppUserModelFormat, static_cast<DWORD>(value.key)};
        PROPVARIANT variant;
        PropVariantInit(&variant);
        variant.vt = VT_LPWSTR;
        variant.pwszVal = const_cast<wchar_t*>(text.c_str());  // SetValue copies it
        (void)store->SetValue(key, variant);
    }
    return true;  // released without Commit, as the shell expects for window properties
}

// A WeChat that stopped answering must not hold up the launch (which holds the instance's lock, so
// a stop would wait too) nor its watcher: a hung window is given up at once, a slow one after this.
constexpr UINT kIconAnswerMs = 1000;

bool set_icons(WindowId window, const IconPair& icons) {
    return send_window_icons(reinterpret_cast<HWND>(window), icons);
}

HICON load_icon(const fs::Path& file, int size) {
    return static_cast<HICON>(LoadImageW(nullptr, file.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
}

std::optional<IconPair> load_icons(const fs::Path& file) {
    HICON big = load_icon(file, std::max(GetSystemMetrics(SM_CXICON), 48));
    HICON small = load_icon(file, std::max(GetSystemMetrics(SM_CXSMICON), 24));
    if (big == nullptr || small == nullptr) {
        if (big) DestroyIcon(big);
        if (small) DestroyIcon(small);
        return std::nullopt;
    }
    return IconPair{reinterpret_cast<std::uintptr_t>(big), reinterpret_cast<std::uintptr_t>(small)};
}

}  // namespace

bool send_window_icons(HWND window, const IconPair& icons, const IconMessageCalls& calls) {
    for (auto [size, icon] : {std::pair{ICON_BIG, icons.big}, std::pair{ICON_SMALL, icons.small}}) {
        // Windows does not always set the error when a send gives up, so none is left over from
        // before, and the outcome rests on whether the window is still there.
        SetLastError(ERROR_SUCCESS);
        DWORD_PTR answer = 0;
        if (calls.send(window, WM_SETICON, size, static_cast<LPARAM>(icon), SMTO_ABORTIFHUNG, kIconAnswerMs,
                       &answer) == 0)
            return !calls.is_window(window);
    }
    return true;
}

std::vector<WindowId> process_top_level_windows(std::uint32_t pid) {
    WindowSearch search{pid, {}};
    EnumWindows(collect_unowned, reinterpret_cast<LPARAM>(&search));
    return search.windows;
}

TaskbarWindowOps system_taskbar_window_ops() {
    return {process_top_level_windows, set_properties, set_icons, load_icons};
}

std::optional<fs::Path> own_program_path() {
    std::wstring path(1024, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::nullopt;
        if (n < path.size()) {
            path.resize(n);
            return fs::Path(path);
        }
        if (path.size() >= 32768) return std::nullopt;
        path.resize(path.size() * 2);
    }
}

}  // namespace tessaro::runtime
