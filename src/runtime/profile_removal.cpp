#include "runtime/profile_removal.h"

#include <thread>

#include "runtime/profile_paths.h"

namespace tessaro::runtime {
namespace {

bool empty_folder(OpenFolder& folder);

// Acts on what stands at one name, given either by a path or by a name inside an open folder.
template <class At>
bool remove_entry(At at, const FileAttributes& listed) {
    if (listed.read_only) at.clear_read_only();  // acts on the entry itself, even a link
    if (listed.reparse_point) return at.remove_link(listed.directory);
    if (!listed.directory) return at.remove_file();
    {
        // Listed as a plain folder; what counts is what the name holds when it is opened.
        auto folder = at.open();
        if (!folder) {
            // A link put there since the listing is removed as a link and never entered.
            return folder.error() == NotAFolder::link && (at.remove_link(true) || at.remove_link(false));
        }
        if (!empty_folder(**folder)) return false;
    }  // closed first: an open folder cannot be removed
    return at.remove_empty_dir();
}

struct ByPath {
    ProfileFs& files;
    const fs::Path& path;
    void clear_read_only() { files.clear_read_only(path); }
    bool remove_link(bool folder_link) { return files.remove_link(path, folder_link); }
    bool remove_file() { return files.remove_file(path); }
    bool remove_empty_dir() { return files.remove_empty_dir(path); }
    OpenedFolder open() { return files.open_folder(path); }
};

struct InFolder {
    OpenFolder& parent;
    std::string_view name;
    void clear_read_only() { parent.clear_read_only(name); }
    bool remove_link(bool folder_link) { return parent.remove_link(name, folder_link); }
    bool remove_file() { return parent.remove_file(name); }
    bool remove_empty_dir() { return parent.remove_empty_dir(name); }
    OpenedFolder open() { return parent.open(name); }
};

bool empty_folder(OpenFolder& folder) {
    auto entries = folder.list();
    if (!entries) return false;
    for (const auto& entry : *entries) {
        // A name the lister could not give exactly may be the real name of another entry, a link
        // perhaps: such an entry cannot be reached safely, so it resists, and its folder stays.
        if (!entry.exact_name) return false;
        if (!remove_entry(InFolder{folder, entry.name}, entry.attributes)) return false;
    }
    return true;
}

// True when nothing is at the path; a path that cannot be examined is not known to be gone.
bool is_gone(ProfileFs& files, const fs::Path& path) {
    auto attrs = files.attributes(path);
    return !attrs && fs::means_absent(attrs.error());
}

// The link at a row's place. When a folder on the way from the profile to the row is a link (one that
// resisted, or one the user made deeper down), the row is not inside the profile: it is left alone, so
// nothing is ever looked up or removed through a link.
bool unlink_row(ProfileFs& files, bool ok, const fs::Path& profile, std::string_view row) {
    if (reached_through_link(files, profile, row)) return ok;
    return unlink_junction(files, ok, join_relative(profile, row));
}

// Every link the profile may hold at its top (as listed through its open folder) or at the places the
// preparation links; true when none resisted.
bool unlink_profile_links(ProfileFs& files, OpenFolder& top, const fs::Path& profile, const std::vector<DirEntry>& entries) {
    bool ok = true;
    for (const auto& entry : entries) {
        if (!entry.exact_name || !entry.attributes.reparse_point) continue;
        if (entry.attributes.read_only) top.clear_read_only(entry.name);
        if (top.remove_link(entry.name, entry.attributes.directory)) continue;
        ok = unlink_junction(files, ok, profile / fs::from_utf8(entry.name));
    }
    for (const auto& row : kJunctionRows) ok = unlink_row(files, ok, profile, row.link_path);
    ok = unlink_row(files, ok, profile, kUpdateLinkPath);
    return ok;
}

// One try at the profile folder: true when it is gone afterwards.
bool try_removing_profile(ProfileFs& files, const fs::Path& path) {
    auto own = files.attributes(path);
    if (!own) return fs::means_absent(own.error());
    if (own->reparse_point) {
        // The profile folder is itself a link: removing the link is all there is to do.
        unlink_junction(files, true, path);
        return is_gone(files, path);
    }
    {
        auto top = files.open_folder(path);
        if (!top) return false;
        auto entries = (*top)->list();
        if (!entries) return false;
        if (!unlink_profile_links(files, **top, path, *entries)) return false;
        if (!empty_folder(**top)) return false;
    }
    if (own->read_only) files.clear_read_only(path);
    files.remove_empty_dir(path);
    return is_gone(files, path);
}

}  // namespace

void sleep_on_this_thread(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

bool reached_through_link(ProfileFs& files, const fs::Path& base, std::string_view relative) {
    fs::Path at = base;
    while (true) {
        auto cut = relative.find('\\');
        if (cut == std::string_view::npos) return false;  // the last part itself is not on the way
        std::string_view part = relative.substr(0, cut);
        relative.remove_prefix(cut + 1);
        if (part.empty()) continue;
        at /= fs::from_utf8(part);
        auto attrs = files.attributes(at);
        // Nothing further exists on this way; a folder that cannot be examined may be a link.
        if (!attrs) return !fs::means_absent(attrs.error());
        if (attrs->reparse_point || !attrs->directory) return true;
    }
}

bool unlink_junction(ProfileFs& files, bool ok, const fs::Path& path) {
    auto attrs = files.attributes(path);
    if (!attrs || !attrs->reparse_point) return ok;
    if (attrs->read_only) files.clear_read_only(path);
    if (files.remove_link(path, attrs->directory)) return ok;
    auto after = files.attributes(path);
    if (after && after->reparse_point) return false;
    return ok;
}

bool remove_tree_without_following(ProfileFs& files, const fs::Path& given) {
    fs::Path path = fs::extended_length_path(given);  // deep caches reach past MAX_PATH
    auto attrs = files.attributes(path);
    if (!attrs) return fs::means_absent(attrs.error());
    return remove_entry(ByPath{files, path}, *attrs);
}

bool remove_profile_dir(ProfileFs& files, const fs::Path& given, int tries, const SleepFor& sleep) {
    // Every path below is made from this one, so WeChat's deep caches past MAX_PATH are reached too.
    fs::Path path = fs::extended_length_path(given);
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt > 0) sleep(kRemovalPause);
        if (try_removing_profile(files, path)) return true;
    }
    return is_gone(files, path);
}

bool remove_profile_dir(const fs::Path& path, int tries) {
    return remove_profile_dir(system_profile_fs(), path, tries, sleep_on_this_thread);
}

}  // namespace tessaro::runtime
