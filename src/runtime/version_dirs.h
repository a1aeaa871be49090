#pragma once
// The installed WeChat version, told from the version-numbered folders beside its program file.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs.h"
#include "runtime/wechat_discovery_fs.h"

namespace tessaro::runtime {

struct VersionDir {
    std::vector<std::uint32_t> numbers;  // at least three
    std::string folder_name;

    bool operator==(const VersionDir&) const = default;
};

// A folder name of at least three dot-separated decimal numbers ("4.0.3.17"); each piece is ASCII
// digits with an optional single leading "+" and at most 4294967295.
std::optional<VersionDir> parse_version_dir(std::string_view folder_name);

// The folders of a listing that name a version, in listing order; plain files are ignored.
std::vector<VersionDir> list_version_dirs(std::span<const FolderEntry> listing);

// The greatest version folder: by numbers (a prefix is the smaller), then by the name's bytes.
std::optional<VersionDir> next_version_dir(std::span<const FolderEntry> listing);

// The version text of the installation holding the program file; nothing when the folder beside
// it cannot be listed or holds no version folder.
std::optional<std::string> detect_wechat_version(const fs::Path& program);

}  // namespace tessaro::runtime
