/*
 * Turns fs listings into FolderEntry values whose folder flag follows links, and tests whether a
 * path names an existing file that is not a folder.
 */
#include "runtime/wechat_discovery_fs.h"

namespace tessaro::runtime {

std::optional<std::vector<FolderEntry>> list_folder(const fs::Path& folder) {
    auto listed = fs::list_folder(folder);
    if (!listed) return std::nullopt;
    std::vector<FolderEntry> entries;
    entries.reserve(listed->size());
    for (auto& entry : *listed) {
        bool is_folder = entry.attributes.directory;
        // For a link the flag comes from its target, so a link to a folder counts as a folder.
        if (entry.attributes.reparse_point) {
            auto followed = fs::followed_attributes(folder / fs::from_utf8(entry.name));
            if (!followed) continue;  // a broken link cannot be examined
            is_folder = followed->directory;
        }
        entries.push_back(FolderEntry{std::move(entry.name), is_folder});
    }
    return entries;
}

bool names_existing_file(const fs::Path& path) {
    auto attributes = fs::followed_attributes(path);
    // Attributes follow links, so a link to a file counts, while a missing path or broken link
    // gives false.
    return attributes && !attributes->directory;
}

}  // namespace tessaro::runtime
