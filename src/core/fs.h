#pragma once
// The file operations the state files need, reporting the system's own error codes.
// Paths are UTF-8 inside the program; the Windows build converts at the call.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sys_error.h"

namespace tessaro::fs {

using Path = std::filesystem::path;

Path from_utf8(std::string_view text);
std::string to_utf8(const Path& path);

// The extended-length form of an absolute Windows path: C:\a becomes \\?\C:\a and
// \\server\share\a becomes \\?\UNC\server\share\a, so paths past MAX_PATH can be listed and
// removed. The system does not normalise such a path, so it is normalised here: either slash
// separates, repeated separators collapse, "." parts go and ".." removes the part before it.
// A path already in that form, a device path and any other path (relative, or not a Windows
// path at all) come back unchanged. Pure text: the same on every platform.
std::string extended_length_text(std::string_view path);
Path extended_length_path(const Path& path);

// The normalised absolute form of a path as the system resolves it (GetFullPathNameW on Windows:
// D:\WeChat\Weixin.exe\. is D:\WeChat\Weixin.exe). The path unchanged when that fails.
Path full_path(const Path& path);

// A path's metadata as the folder listing reports it.
struct Attributes {
    bool directory = false;
    bool reparse_point = false;  // a junction or symbolic link (FILE_ATTRIBUTE_REPARSE_POINT)
    bool read_only = false;
    bool hidden = false;
};

struct DirEntry {
    std::string name;         // the entry's own name, UTF-8 (what is not valid Unicode replaced by U+FFFD)
    Attributes attributes;    // the entry's own metadata: a link is reported as a link
    bool exact_name = true;   // false when the system's name is not valid Unicode: `name` then names nothing
};

// The path's own metadata, a link not followed; nothing when it is missing or unreadable.
std::optional<Attributes> own_attributes(const Path& path);
// The metadata of what the path leads to, links followed.
std::optional<Attributes> followed_attributes(const Path& path);
// The path with every link on the way resolved, as the system names the object it leads to;
// nothing when it leads nowhere. Two paths of one folder give the same text.
std::optional<Path> real_path(const Path& path);
// The one folder lister of the program: the entries (without "." and ".."), links in the path
// followed. Nothing when the folder cannot be listed, or the listing breaks off. Entries whose
// metadata cannot be read are left out. Long paths work (extended-length form on Windows).
std::optional<std::vector<DirEntry>> list_folder(const Path& folder);

// True when the path's metadata can be read (the file or folder is there and reachable).
bool has_metadata(const Path& path);

// True only for the failures that say nothing is there: the name, or a folder on its way, is
// missing (ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND; ENOENT and ENOTDIR). Any other failure
// (access denied, a file pending deletion, a network error) means the path could not be examined,
// which is not the same as absent.
bool means_absent(SysError error);
// True for the failures that another process holding the file open causes, which pass when it lets
// go (ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_ACCESS_DENIED; EBUSY, ETXTBSY).
bool means_in_use(SysError error);
// Whether anything is at the path (a file, a folder, a link, also one that leads nowhere): false
// only when it is known to be absent; the system's error when it cannot be examined.
std::expected<bool, SysError> is_present(const Path& path);

std::expected<std::string, SysError> read_all(const Path& path);
// The whole file; nothing when nothing at all stands at the name (means_absent, and no link that
// leads nowhere either); the system's error when it is there but cannot be read, or cannot be
// examined. The one reader of every state file.
std::expected<std::optional<std::string>, SysError> read_if_present(const Path& path);

// A file open for writing; closed with the object.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    // Writes all of data after what was written before.
    virtual std::expected<void, SysError> write(std::string_view data) = 0;
    // Pushes what was written out of the system's cache onto the disk (FlushFileBuffers, fsync).
    virtual std::expected<void, SysError> flush() = 0;
    // Closes the file; the destructor does it too, without a report.
    virtual std::expected<void, SysError> close() = 0;
};
// Creates or truncates the file. Readers may hold it open meanwhile.
std::expected<std::unique_ptr<WritableFile>, SysError> create_for_writing(const Path& path);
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
