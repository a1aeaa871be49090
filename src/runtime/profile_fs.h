#pragma once
// The file-system calls that profile preparation and removal make, behind one small interface, so the
// removal rule (unlink every link first, never descend through one) can be checked against a model
// that has links even where the test platform has none.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs.h"
#include "core/sys_error.h"

namespace tessaro::runtime {

using FileAttributes = fs::Attributes;
using DirEntry = fs::DirEntry;

class OpenFolder;

// What stands at a name when it is opened as a folder without following a link there.
enum class NotAFolder { link, other, unreadable };
using OpenedFolder = std::expected<std::unique_ptr<OpenFolder>, NotAFolder>;

// A folder held open, found to be a plain folder on its own handle (not a link), so that what is listed
// and removed inside it is inside this very folder even if its name is taken by something else meanwhile.
// Entries are named as its listing gave them; no call follows a link at an entry's name.
class OpenFolder {
public:
    virtual ~OpenFolder() = default;
    // The entries (without "." and ".."), read through the handle. Nothing when the listing fails.
    virtual std::optional<std::vector<DirEntry>> list() = 0;
    // Opens the folder named `name` in here the way ProfileFs::open_folder opens a path.
    virtual OpenedFolder open(std::string_view name) = 0;
    virtual bool remove_link(std::string_view name, bool folder_link) = 0;
    virtual bool remove_file(std::string_view name) = 0;
    virtual bool remove_empty_dir(std::string_view name) = 0;
    virtual bool clear_read_only(std::string_view name) = 0;
};

class ProfileFs {
public:
    virtual ~ProfileFs() = default;

    // The path's own metadata; a link is not followed. The system's error when it is missing
    // (fs::means_absent) or cannot be examined.
    virtual std::expected<FileAttributes, SysError> attributes(const fs::Path& path) = 0;
    // The metadata of what the path leads to, links followed.
    virtual std::optional<FileAttributes> attributes_followed(const fs::Path& path) = 0;
    // The folder's entries (without "." and ".."), links in the path followed. Nothing when it cannot be listed.
    virtual std::optional<std::vector<DirEntry>> list(const fs::Path& path) = 0;
    // The path with every link resolved, one text per object; nothing when it leads nowhere.
    virtual std::optional<fs::Path> real_path(const fs::Path& path) = 0;

    // Opens the folder at path without following a link at its last part, and checks on the handle that
    // it is a plain folder. Folders on the way are followed, as every path call does.
    virtual OpenedFolder open_folder(const fs::Path& path) = 0;

    // Removes a link itself (a folder link as an empty folder); its target is never touched.
    virtual bool remove_link(const fs::Path& path, bool folder_link) = 0;
    virtual bool remove_file(const fs::Path& path) = 0;
    virtual bool remove_empty_dir(const fs::Path& path) = 0;
    // Clears the read-only attribute of the path itself (a link's own attribute, not its target's).
    virtual bool clear_read_only(const fs::Path& path) = 0;

    virtual std::expected<void, SysError> create_directories(const fs::Path& path) = 0;
    // Creates or truncates the file and writes all of data.
    virtual bool write_file(const fs::Path& path, std::string_view data) = 0;
};

// The part of the machine's own seam that the file layer already gives on every platform.
class FileLayerProfileFs : public ProfileFs {
public:
    std::optional<FileAttributes> attributes_followed(const fs::Path& path) override {
        return fs::followed_attributes(path);
    }
    std::optional<std::vector<DirEntry>> list(const fs::Path& path) override { return fs::list_folder(path); }
    std::optional<fs::Path> real_path(const fs::Path& path) override { return fs::real_path(path); }
    std::expected<void, SysError> create_directories(const fs::Path& path) override {
        return fs::create_directories(path);
    }
    bool write_file(const fs::Path& path, std::string_view data) override { return fs::write_all(path, data).has_value(); }
};

// The machine's own file system. Stateless; shared by every caller.
ProfileFs& system_profile_fs();

}  // namespace tessaro::runtime
