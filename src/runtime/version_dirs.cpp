/*
 * Reads version numbers from folder names and picks the greatest version folder of a listing.
 * parse_version_dir splits a name at each dot and parses each piece with parse_piece;
 * list_version_dirs keeps the folders that parse, and next_version_dir takes their maximum under
 * version_less. detect_wechat_version applies this to the folder holding the program file and
 * returns the chosen folder's name.
 */
#include "runtime/version_dirs.h"

#include <algorithm>
#include <limits>

namespace tessaro::runtime {
namespace {

std::optional<std::uint32_t> parse_piece(std::string_view piece) {
    // One '+' is dropped before the empty check, so "+" alone is rejected and "++1" keeps a '+'
    // that fails the digit test.
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so value is below 2^32 before the next multiply and the 64-bit
        // product cannot overflow; "4294967296" fails at its last digit.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

bool version_less(const VersionDir& a, const VersionDir& b) {
    // std::vector's ordering is element by element with a prefix the smaller; std::string's is by
    // bytes (char_traits<char> compares as unsigned char).
    if (a.numbers != b.numbers) return a.numbers < b.numbers;
    // Equal numbers fall to the name: "4.0.+3" sorts below "4.0.3" because '+' is a smaller byte
    // than '3'.
    return a.folder_name < b.folder_name;
}

}  // namespace

std::optional<VersionDir> parse_version_dir(std::string_view folder_name) {
    VersionDir dir;
    std::string_view rest = folder_name;
    for (;;) {
        auto dot = rest.find('.');
        // With no dot, substr takes the whole rest and the loop ends after it; a trailing dot
        // leaves an empty piece, so "4.0.3." is rejected.
        auto number = parse_piece(rest.substr(0, dot));
        if (!number) return std::nullopt;
        dir.numbers.push_back(*number);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    // "4.0" has only two numbers and is rejected; "4.0.3" is accepted.
    if (dir.numbers.size() < 3) return std::nullopt;
    dir.folder_name = std::string(folder_name);
    return dir;
}

std::vector<VersionDir> list_version_dirs(std::span<const FolderEntry> listing) {
    std::vector<VersionDir> dirs;
    for (const FolderEntry& entry : listing) {
        if (!entry.is_folder) continue;
        if (auto dir = parse_version_dir(entry.name)) dirs.push_back(std::move(*dir));
    }
    return dirs;
}

std::optional<VersionDir> next_version_dir(std::span<const FolderEntry> listing) {
    auto dirs = list_version_dirs(listing);
    if (dirs.empty()) return std::nullopt;
    return *std::max_element(dirs.begin(), dirs.end(), version_less);
}

std::optional<std::string> detect_wechat_version(const fs::Path& program) {
    fs::Path folder = program.parent_path();
    if (folder.empty()) return std::nullopt;
    auto listing = list_folder(folder);
    if (!listing) return std::nullopt;
    auto greatest = next_version_dir(*listing);
    if (!greatest) return std::nullopt;
    return std::move(greatest->folder_name);
}

}  // namespace tessaro::runtime
