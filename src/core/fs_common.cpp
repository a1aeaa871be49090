/*
 * Holds the path helpers shared by every platform: UTF-8 conversion of paths, the extended-length
 * rewrite of Windows paths, and a reader and a writer built only on the per-platform primitives.
 * extended_length is one template, so the same rules apply to narrow text and to the native path
 * type. read_if_present adds absence detection on top of read_all, means_absent and
 * own_attributes. write_all runs create_for_writing, write and close in that order.
 */
#include "core/fs.h"

#include <algorithm>
#include <vector>

namespace tessaro::fs {
namespace {

template <class C>
bool is_separator(C c) {
    return c == C('\\') || c == C('/');
}

template <class C>
bool is_ascii_letter(C c) {
    return (c >= C('A') && c <= C('Z')) || (c >= C('a') && c <= C('z'));
}

template <class C>
std::basic_string<C> widen_ascii(std::string_view text) {
    return std::basic_string<C>(text.begin(), text.end());
}

// Splits off a root (a drive, or a UNC server and share), then rebuilds the rest part by part.
// Example: C:/a/./b//../c has the root C:, the dot and empty parts are dropped and .. pops b, so
// it becomes \\?\C:\a\c; \\srv\sh\x becomes \\?\UNC\srv\sh\x.
template <class C>
std::basic_string<C> extended_length(std::basic_string_view<C> path) {
    using String = std::basic_string<C>;
    auto starts_with_ascii = [&](std::string_view prefix) {
        return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin(),
                                                          [](char a, C b) { return C(a) == b; });
    };
    // Already verbatim, or a device path: left to the system as written.
    for (std::string_view prefix : {"\\\\?\\", "\\\\.\\", "//?/", "//./"}) {
        if (starts_with_ascii(prefix)) return String(path);
    }
    String root;
    std::basic_string_view<C> rest;
    // A drive path needs a separator after the colon, so C:a, which is relative to the drive's
    // current folder, comes back unchanged.
    if (path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == C(':') && is_separator(path[2])) {
        root = String(path.substr(0, 2));
        rest = path.substr(3);
    } else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        // \\server\share: both names must be there.
        auto tail = path.substr(2);
        std::size_t server_end = 0;
        while (server_end < tail.size() && !is_separator(tail[server_end])) ++server_end;
        // \\srv with no share, or a path with no server name, is not a complete UNC root and comes
        // back as written.
        if (server_end == 0 || server_end == tail.size()) return String(path);
        std::size_t share_end = server_end + 1;
        while (share_end < tail.size() && !is_separator(tail[share_end])) ++share_end;
        if (share_end == server_end + 1) return String(path);
        root = widen_ascii<C>("UNC\\");
        root += tail.substr(0, server_end);
        root += C('\\');
        root += tail.substr(server_end + 1, share_end - server_end - 1);
        // The separator after the share is skipped; with nothing after it, the UNC root stands
        // alone with no trailing backslash.
        rest = share_end < tail.size() ? tail.substr(share_end + 1) : std::basic_string_view<C>();
    } else {
        return String(path);
    }
    std::vector<std::basic_string_view<C>> parts;
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        auto part = rest.substr(0, end);
        // A .. with nothing before it is dropped, so C:\..\a becomes \\?\C:\a.
        if (part.size() == 2 && part[0] == C('.') && part[1] == C('.')) {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && !(part.size() == 1 && part[0] == C('.'))) {
            parts.push_back(part);
        }
        // Skips the separator that ended the part; at the last part, end equals the size and the
        // view empties.
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
    }
    String out = widen_ascii<C>("\\\\?\\") + root;
    if (parts.empty() && root.size() == 2) out += C('\\');  // the drive's root folder
    for (auto part : parts) {
        out += C('\\');
        out += part;
    }
    return out;
}

}  // namespace

Path from_utf8(std::string_view text) {
    // Reinterpreting the bytes as char8_t makes Path decode them as UTF-8 rather than in the
    // system's narrow encoding.
    return Path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string to_utf8(const Path& path) {
    auto u8 = path.u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

std::string extended_length_text(std::string_view path) { return extended_length<char>(path); }

Path extended_length_path(const Path& path) {
    return Path(extended_length<Path::value_type>(std::basic_string_view<Path::value_type>(path.native())));
}

std::expected<std::optional<std::string>, SysError> read_if_present(const Path& path) {
    auto text = read_all(path);
    if (text) return std::optional<std::string>(std::move(*text));
    // Only the two absence codes go on to the link check; access denied and the like are returned
    // as they are.
    if (!means_absent(text.error())) return std::unexpected(text.error());
    // Reading follows links: a link whose target is gone still stands at the name, and a save
    // would replace it, leaving the real file behind. Absent only when nothing at all is there.
    if (own_attributes(path)) return std::unexpected(text.error());
    return std::optional<std::string>();
}

std::expected<void, SysError> write_all(const Path& path, std::string_view data) {
    auto file = create_for_writing(path);
    if (!file) return std::unexpected(file.error());
    if (auto written = (*file)->write(data); !written) return written;
    // The result of close is returned, so a failure reported only when closing still counts.
    return (*file)->close();
}

}  // namespace tessaro::fs
