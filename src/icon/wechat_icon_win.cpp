/*
 * The Windows side of extraction loads the program file as a data module and finds the first
 * RT_GROUP_ICON name by enumeration. It loads the group's bytes, lets choose_group_entry pick an
 * entry, and copies out that entry's RT_ICON resource. The module is released before
 * save_icon_picture decodes and writes, so the file is held only while its resources are read.
 */
#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "icon/wechat_icon.h"

namespace tessaro::icon {
namespace {

constexpr std::string_view kNoIcon = "微信程序里没有找到图标";

// The program file loaded as data only: nothing of it runs.
class DataModule {
public:
    explicit DataModule(const fs::Path& path)
        : module_(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    // Copies are deleted so the module is freed only once.
    DataModule(const DataModule&) = delete;
    DataModule& operator=(const DataModule&) = delete;
    ~DataModule() {
        if (module_) FreeLibrary(module_);
    }
    HMODULE get() const { return module_; }

private:
    HMODULE module_;
};

// A resource name as EnumResourceNamesW gives it: an integer id, or a string copied out.
using ResourceName = std::variant<std::monostate, WORD, std::wstring>;

// Only for a name holding an id or a string; the string's buffer stays valid only while name
// lives.
LPCWSTR as_name(const ResourceName& name) {
    if (const WORD* id = std::get_if<WORD>(&name)) return MAKEINTRESOURCEW(*id);
    return std::get<std::wstring>(name).c_str();
}

// Keeps the first name it is given and stops the enumeration there.
BOOL CALLBACK first_icon_group_callback(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR state) {
    auto* stored = reinterpret_cast<ResourceName*>(state);
    if (IS_INTRESOURCE(name)) {
        *stored = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    } else {
        *stored = std::wstring(name);
    }
    // FALSE ends the enumeration after the first name, so EnumResourceNamesW's result is ignored
    // and success is judged by whether a name was stored.
    return FALSE;
}

// A copy of the resource's bytes, valid after the module is released.
std::optional<std::vector<std::uint8_t>> load_resource_bytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return std::nullopt;
    DWORD size = SizeofResource(module, found);
    if (size == 0) return std::nullopt;
    HGLOBAL loaded = LoadResource(module, found);
    if (!loaded) return std::nullopt;
    const void* data = LockResource(loaded);
    if (!data) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Copied because the locked pointer belongs to the module, which is released at the end of the
    // caller's block.
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

}  // namespace

Status extract_wechat_icon(const fs::Path& wechat_exe, const fs::Path& output) {
    GroupIconEntry entry;
    std::vector<std::uint8_t> resource;
    {
        DataModule module(wechat_exe);
        if (!module.get()) return fail("读不到微信程序里的图标");
        ResourceName group_name;
        EnumResourceNamesW(module.get(), RT_GROUP_ICON, first_icon_group_callback,
                           reinterpret_cast<LONG_PTR>(&group_name));
        // Still monostate means the callback never ran: there is no icon group.
        if (std::holds_alternative<std::monostate>(group_name)) return fail("微信程序里没有找到图标");
        auto group = load_resource_bytes(module.get(), as_name(group_name), RT_GROUP_ICON);
        if (!group) return fail(std::string(kNoIcon));
        auto chosen = choose_group_entry(*group);
        if (!chosen) return fail(std::string(kNoIcon));
        auto bytes = load_resource_bytes(module.get(), MAKEINTRESOURCEW(chosen->icon_id()), RT_ICON);
        if (!bytes) return fail(std::string(kNoIcon));
        entry = *chosen;
        resource = std::move(*bytes);
    }
    return save_icon_picture(entry, resource, output);
}

}  // namespace tessaro::icon
