#pragma once
// The two file-system questions discovery asks, answered the same way on every system:
// never an error, only "no".
#include <optional>
#include <string>
#include <vector>

#include "core/fs.h"

namespace tessaro::runtime {

struct FolderEntry {
    std::string name;        // UTF-8; invalid UTF-16 units replaced by U+FFFD
    bool is_folder = false;  // links followed
};

// The entries of a folder (without "." and ".."); nothing when it cannot be listed. Entries
// that cannot be examined are left out.
std::optional<std::vector<FolderEntry>> list_folder(const fs::Path& folder);

// The path names an existing file, not a folder; links are followed.
bool names_existing_file(const fs::Path& path);

}  // namespace tessaro::runtime
