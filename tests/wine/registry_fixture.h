#pragma once
// Registry values that exist for the length of a test. Each ScopedRegistryValue creates its key
// (with any missing parents) and value, and on destruction removes exactly what it added: the
// topmost key it had to create (RegDeleteTreeW), or only the value when the key was there
// already, putting back a value of the same name that existed before.
//
// view: 0 for the process's own view, KEY_WOW64_64KEY or KEY_WOW64_32KEY (the WOW6432Node
// branch of HKLM\SOFTWARE) to pick a registry view explicitly.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "core/utf16.h"

namespace tessaro::test {

class ScopedRegistryValue {
public:
    // Any type with its raw bytes (strings as UTF-16LE with their terminating NUL).
    ScopedRegistryValue(HKEY root, const std::string& subkey, const std::string& name, DWORD type,
                        std::vector<BYTE> data, REGSAM view = 0)
        : root_(root), name_(widen(name)), view_(view) {
        std::wstring path = widen(subkey);
        find_first_missing(path);
        HKEY key = nullptr;
        if (RegCreateKeyExW(root_, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return;
        key_path_ = path;
        if (created_.empty()) remember_old_value(key);
        ok_ = RegSetValueExW(key, name_.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())) ==
              ERROR_SUCCESS;
        RegCloseKey(key);
    }

    // REG_SZ or REG_EXPAND_SZ.
    ScopedRegistryValue(HKEY root, const std::string& subkey, const std::string& name, const std::string& text,
                        DWORD type = REG_SZ, REGSAM view = 0)
        : ScopedRegistryValue(root, subkey, name, type, string_bytes({text}, false), view) {}

    // REG_MULTI_SZ.
    ScopedRegistryValue(HKEY root, const std::string& subkey, const std::string& name,
                        const std::vector<std::string>& texts, REGSAM view = 0)
        : ScopedRegistryValue(root, subkey, name, REG_MULTI_SZ, string_bytes(texts, true), view) {}

    ScopedRegistryValue(const ScopedRegistryValue&) = delete;
    ScopedRegistryValue& operator=(const ScopedRegistryValue&) = delete;

    ~ScopedRegistryValue() {
        if (key_path_.empty()) return;
        if (!created_.empty()) {
            delete_tree(created_);
            return;
        }
        HKEY key = nullptr;
        if (RegOpenKeyExW(root_, key_path_.c_str(), 0, KEY_SET_VALUE | view_, &key) != ERROR_SUCCESS) return;
        if (old_)
            RegSetValueExW(key, name_.c_str(), 0, old_->type, old_->data.data(), static_cast<DWORD>(old_->data.size()));
        else
            RegDeleteValueW(key, name_.c_str());
        RegCloseKey(key);
    }

    // Whether the key and value were written.
    bool ok() const { return ok_; }

    // UTF-16LE bytes with a NUL after each text, and one more at the end of a multi-string.
    static std::vector<BYTE> string_bytes(const std::vector<std::string>& texts, bool multi) {
        std::wstring joined;
        for (const std::string& text : texts) {
            joined += widen(text);
            joined.push_back(L'\0');
        }
        if (multi) joined.push_back(L'\0');
        const auto* bytes = reinterpret_cast<const BYTE*>(joined.data());
        return {bytes, bytes + joined.size() * sizeof(wchar_t)};
    }

private:
    struct OldValue {
        DWORD type = 0;
        std::vector<BYTE> data;
    };

    // Remembers the shortest prefix of path that does not exist yet (empty when all of it does).
    void find_first_missing(const std::wstring& path) {
        size_t end = 0;
        while (end != std::wstring::npos) {
            end = path.find(L'\\', end + 1);
            std::wstring prefix = path.substr(0, end);
            HKEY key = nullptr;
            if (RegOpenKeyExW(root_, prefix.c_str(), 0, KEY_READ | view_, &key) != ERROR_SUCCESS) {
                created_ = prefix;
                return;
            }
            RegCloseKey(key);
        }
    }

    void remember_old_value(HKEY key) {
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(key, name_.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return;
        OldValue old{type, std::vector<BYTE>(size)};
        if (RegQueryValueExW(key, name_.c_str(), nullptr, &type, old.data.data(), &size) != ERROR_SUCCESS) return;
        old.data.resize(size);
        old_ = std::move(old);
    }

    void delete_tree(const std::wstring& path) {
        size_t slash = path.rfind(L'\\');
        std::wstring parent_path = slash == std::wstring::npos ? L"" : path.substr(0, slash);
        std::wstring leaf = slash == std::wstring::npos ? path : path.substr(slash + 1);
        HKEY parent = nullptr;
        if (RegOpenKeyExW(root_, parent_path.c_str(), 0, KEY_ALL_ACCESS | view_, &parent) != ERROR_SUCCESS) return;
        RegDeleteTreeW(parent, leaf.c_str());
        RegCloseKey(parent);
    }

    HKEY root_;
    std::wstring name_;
    REGSAM view_;
    std::wstring key_path_;  // set once the key was opened or created
    std::wstring created_;   // the topmost key this object created
    std::optional<OldValue> old_;
    bool ok_ = false;
};

}  // namespace tessaro::test
