/*
 * Reads one registry value as UTF-8 text. It opens the key with the caller's access mask and
 * fetches the value's type and bytes through query_value. It then accepts only the string types,
 * and multi-strings when asked, strips trailing NULs and narrows the result.
 */
#include "win/registry.h"

#include <cstring>
#include <utility>
#include <vector>

#include "core/utf16.h"

namespace tessaro::win {

namespace {

// Closes the opened key on every return path of the read.
class OpenKey {
public:
    explicit OpenKey(HKEY key) : key_(key) {}
    ~OpenKey() {
        if (key_) RegCloseKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_;
};

// The raw bytes of a value and its type; retried while the value grows between the two calls.
std::optional<std::pair<DWORD, std::vector<BYTE>>> query_value(HKEY key, const std::wstring& name) {
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
    // If the value grows between the size query and the read, ERROR_MORE_DATA returns the size
    // needed in got. The buffer grows to that size, or to twice plus 2 when got is not larger, and
    // the read gives up after eight tries.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::vector<BYTE> data(bytes);
        DWORD got = bytes;
        LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &got);
        if (status == ERROR_SUCCESS) {
            data.resize(got);
            return std::pair{type, std::move(data)};
        }
        if (status != ERROR_MORE_DATA) return std::nullopt;
        bytes = got > bytes ? got : bytes * 2 + 2;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_registry_text(HKEY root, const std::string& key_path, const std::string& value_name,
                                              REGSAM access, RegistryText types) {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(root, widen(key_path).c_str(), 0, access, &raw) != ERROR_SUCCESS) return std::nullopt;
    OpenKey key(raw);
    auto value = query_value(key.get(), widen(value_name));
    if (!value) return std::nullopt;
    auto& [type, data] = *value;
    bool multi = type == REG_MULTI_SZ && types == RegistryText::strings_and_multi;
    if (type != REG_SZ && type != REG_EXPAND_SZ && !multi) return std::nullopt;
    // Only whole wchar_t units are copied, so an odd byte count drops its last byte.
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    // A multi-string "a\0b\0\0" becomes "a\0b" once the trailing NULs are gone, then "a\nb".
    if (type == REG_MULTI_SZ) {
        for (wchar_t& c : text)
            if (c == L'\0') c = L'\n';
    }
    return narrow(text);
}

}  // namespace tessaro::win
