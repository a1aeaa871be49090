/*
 * Resolves a known folder by parsing its braced id into a GUID, asking the shell for the path, and
 * keeping it only when it is an existing directory.
 */
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "runtime/known_folders.h"
#include "core/fs.h"
#include "core/utf16.h"

namespace tessaro::runtime {

std::optional<fs::Path> known_folder_path(const KnownFolder& folder) {
    GUID id;
    std::wstring id_text = widen(folder.id);
    if (FAILED(IIDFromString(id_text.c_str(), &id))) return std::nullopt;
    PWSTR raw = nullptr;
    HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &raw);
    std::optional<fs::Path> path;
    if (SUCCEEDED(hr) && raw) path = fs::Path(raw);
    CoTaskMemFree(raw);  // freed on failure too: the call may still hand back a buffer
    if (!path) return std::nullopt;
    auto attrs = fs::followed_attributes(*path);
    // Missing or unreadable attributes, or a path that is not a directory, give nothing.
    if (!attrs || !attrs->directory) return std::nullopt;
    return path;
}

}  // namespace tessaro::runtime
