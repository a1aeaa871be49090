#pragma once
// The file operations the state files need, reporting the system's own error codes.
// Paths are UTF-8 inside the program; the Windows build converts at the call.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/sys_error.h"

namespace tessaro::fs {

using Path = std::filesystem::path;

Path from_utf8(std::string_view text);
std::string to_utf8(const Path& path);

// True when the path's metadata can be read (the file or folder is there and reachable).
bool has_metadata(const Path& path);
std::expected<std::string, SysError> read_all(const Path& path);
// Creates or truncates the file and writes all of data.
std::expected<void, SysError> write_all(const Path& path, std::string_view data);
std::expected<void, SysError> create_directories(const Path& path);
// Renames from over to, replacing an existing file.
std::expected<void, SysError> rename_replace(const Path& from, const Path& to);
std::expected<void, SysError> remove_file(const Path& path);

// The user's temporary folder (GetTempPath2W where the system has it, else GetTempPathW;
// elsewhere the usual TMPDIR rule).
Path user_temp_folder();

}  // namespace tessaro::fs
