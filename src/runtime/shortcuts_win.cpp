// The shell's side of desktop shortcuts: the registry's desktop folder, the shell link writer,
// change notices.
#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <propidl.h>
#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include "runtime/shortcuts.h"
#include "runtime/shortcuts_win.h"
#include "win/registry.h"
#include "core/utf16.h"

namespace tessaro::runtime {
namespace {

using Microsoft::WRL::ComPtr;

// PKEY_AppUserModel_ID: the AppUserModel property set, property 5.
constexpr PROPERTYKEY kAppUserModelId{{0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

// Both messages carry the HRESULT in hresult_text's form, so a failure reads as "（系统接口返回
// 0x80070005）".
std::string create_failed(HRESULT hr) {
    return "创建快捷方式失败（系统接口返回 " + hresult_text(static_cast<std::uint32_t>(hr)) + "）";
}

std::string save_failed(HRESULT hr) {
    return "保存快捷方式失败（系统接口返回 " + hresult_text(static_cast<std::uint32_t>(hr)) + "）";
}

}  // namespace

// Without the AppUserModelID the shortcut still starts the instance; only its taskbar group differs.
void fill_shell_link(IShellLinkW& link, const ShellLinkSpec& plan) {
    // Each setter's HRESULT is dropped; a value the link rejects shows up only when the save fails
    // or when create_instance_shortcut later finds no marker in the file.
    link.SetPath(widen(plan.target).c_str());
    link.SetArguments(widen(plan.arguments).c_str());
    link.SetWorkingDirectory(widen(plan.working_dir).c_str());
    link.SetDescription(widen(plan.description).c_str());
    link.SetIconLocation(widen(plan.icon_location).c_str(), 0);
    ComPtr<IPropertyStore> store;
    // Asked of the link itself; when that fails or yields a null store, the AppUserModelID step is
    // skipped and the save still goes ahead.
    if (SUCCEEDED(link.QueryInterface(IID_PPV_ARGS(&store))) && store)
        set_shortcut_app_id(*store.Get(), widen(plan.app_id));
}

std::optional<std::string> registry_desktop_value() {
    // Read from the current user's hive; the value may name a folder that no longer exists, which
    // desktop_folder checks before using it.
    return win::read_registry_text(HKEY_CURRENT_USER,
                                   "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Desktop",
                                   KEY_READ);
}

void set_shortcut_app_id(IPropertyStore& store, const std::wstring& app_id) {
    PROPVARIANT value{};
    value.vt = VT_LPWSTR;
    value.pwszVal = const_cast<wchar_t*>(app_id.c_str());  // SetValue copies it
    store.SetValue(kAppUserModelId, value);
    store.Commit();
}

Status write_shell_link(const ShellLinkSpec& plan) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // a thread already in an apartment keeps it

    ComPtr<IShellLinkW> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link));
    // A success code with a null pointer is reported as S_OK, so the message then shows 0x0.
    if (FAILED(hr) || !link) return fail(create_failed(FAILED(hr) ? hr : S_OK));

    fill_shell_link(*link.Get(), plan);

    ComPtr<IPersistFile> file;
    // A failure here returns before any file is written.
    hr = link.As(&file);
    if (FAILED(hr)) return fail(save_failed(hr));
    // Writes to plan.link_path, replacing what is there; create_instance_shortcut only gets this
    // far when nothing is there or the file carries this instance's marker.
    hr = file->Save(widen(plan.link_path).c_str(), TRUE);
    if (FAILED(hr)) return fail(save_failed(hr));
    return {};
}

void notify_shell_change(std::uint32_t event, const fs::Path& path) {
    std::wstring text = path.wstring();
    // SHCNF_FLUSH makes the call return only once the notice is handled; the path goes as wide
    // text, so non-ASCII folder names keep their characters.
    SHChangeNotify(static_cast<LONG>(event), SHCNF_PATHW | SHCNF_FLUSH, text.c_str(), nullptr);
}

}  // namespace tessaro::runtime
