#include "runtime/profile_removal.h"

#include <thread>

#include "runtime/profile_paths.h"

namespace tessaro::runtime {
namespace {

bool remove_entry(ProfileFs& files, const fs::Path& path, const FileAttributes& attrs) {
    if (attrs.read_only) files.clear_read_only(path);  // acts on the entry itself, even a link
    if (attrs.reparse_point) return files.remove_link(path, attrs.directory);
    if (!attrs.directory) return files.remove_file(path);
    auto entries = files.list(path);
    if (!entries) return false;
    for (const auto& entry : *entries) {
        // A name the lister could not give exactly may be the real name of another entry, a link
        // perhaps: such an entry cannot be reached safely, so it resists, and its folder stays.
        if (!entry.exact_name) return false;
        if (!remove_entry(files, path / fs::from_utf8(entry.name), entry.attributes)) return false;
    }
    return files.remove_empty_dir(path);
}

// The link at a row's place. When a folder on the way from the profile to the row is a link (one that
// resisted, or one the user made deeper down), the row is not inside the profile: it is left alone, so
// nothing is ever looked up or removed through a link.
bool unlink_row(ProfileFs& files, bool ok, const fs::Path& profile, std::string_view row) {
    if (reached_through_link(files, profile, row)) return ok;
    return unlink_junction(files, ok, join_relative(profile, row));
}

// Every link the profile may hold at its top or at the places the preparation links; true when none resisted.
bool unlink_profile_links(ProfileFs& files, const fs::Path& profile, const std::vector<DirEntry>& top) {
    bool ok = true;
    for (const auto& entry : top) {
        if (entry.exact_name) ok = unlink_junction(files, ok, profile / fs::from_utf8(entry.name));
    }
    for (const auto& row : kJunctionRows) ok = unlink_row(files, ok, profile, row.link_path);
    ok = unlink_row(files, ok, profile, kUpdateLinkPath);
    return ok;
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
        if (!attrs) return false;  // nothing further exists on this way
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
    if (!attrs) return !files.attributes_followed(path).has_value();
    return remove_entry(files, path, *attrs);
}

bool remove_profile_dir(ProfileFs& files, const fs::Path& given, int tries, const SleepFor& sleep) {
    // Every path below is made from this one, so WeChat's deep caches past MAX_PATH are reached too.
    fs::Path path = fs::extended_length_path(given);
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt > 0) sleep(kRemovalPause);
        auto own = files.attributes(path);
        if (own && own->reparse_point) {
            // The profile folder is itself a link: removing the link is all there is to do.
            unlink_junction(files, true, path);
            if (!files.attributes(path)) return true;
            continue;
        }
        if (!files.attributes_followed(path)) return true;
        auto top = files.list(path);
        if (!top) continue;
        if (!unlink_profile_links(files, path, *top)) continue;
        if (remove_tree_without_following(files, path) && !files.attributes(path)) return true;
    }
    return !files.attributes(path).has_value();
}

bool remove_profile_dir(const fs::Path& path, int tries) {
    return remove_profile_dir(system_profile_fs(), path, tries, sleep_on_this_thread);
}

}  // namespace tessaro::runtime
