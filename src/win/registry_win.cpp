#include "win/registry.h"

#include <vector>

#include "win/utf.h"

namespace tessaro::win {

std::optional<std::string> read_registry_string(HKEY root, const std::string& subkey, const std::string& value,
                                                REGSAM extra_access) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, widen(subkey).c_str(), 0, KEY_QUERY_VALUE | extra_access, &key) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring name = widen(value);
    DWORD type = 0, bytes = 0;
    std::optional<std::string> result;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::vector<wchar_t> buf(bytes / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &bytes) ==
            ERROR_SUCCESS) {
            std::wstring text(buf.data(), std::min<size_t>(bytes / sizeof(wchar_t), buf.size()));
            while (!text.empty() && text.back() == L'\0') text.pop_back();
            result = narrow(text);
        }
    }
    RegCloseKey(key);
    return result;
}

}  // namespace tessaro::win
