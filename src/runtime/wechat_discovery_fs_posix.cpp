/*
 * POSIX answers to discovery's two file questions: a folder is listed with opendir and readdir,
 * and each entry's kind is found with stat, which follows links. Any failure ends as nothing or
 * false, never as an error.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <string_view>

#include "runtime/wechat_discovery_fs.h"

namespace tessaro::runtime {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// A NUL would end the C string early, so such a path is refused before any system call.
bool has_nul(const fs::Path& path) { return path.native().find('\0') != std::string::npos; }

}  // namespace

std::optional<std::vector<FolderEntry>> list_folder(const fs::Path& folder) {
    if (has_nul(folder)) return std::nullopt;
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return std::nullopt;
    std::vector<FolderEntry> entries;
    while (const dirent* entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        // Because stat follows links, a link that leads to a folder counts as a folder.
        bool is_folder = stat((folder / std::string(name)).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        entries.push_back(FolderEntry{std::string(name), is_folder});
    }
    return entries;
}

bool names_existing_file(const fs::Path& path) {
    if (has_nul(path)) return false;
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace tessaro::runtime
