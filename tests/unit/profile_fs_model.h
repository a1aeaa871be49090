#pragma once
// An in-memory file system with junctions, for proving that profile removal never reaches through a link.
// Paths are keys with "/" separators (backslashes are read as separators too, so Windows-built paths match;
// an extended-length prefix \\?\ names the same key).
// Like the real system, every call follows links met in the middle of a path; only the last part is taken
// as it is by the calls that act on a path itself (attributes, remove_link, remove_file, remove_empty_dir).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "runtime/profile_fs.h"

namespace tessaro::test {

class ModelFs final : public runtime::ProfileFs {
public:
    enum class Kind { folder, file, link };
    struct Node {
        Kind kind = Kind::folder;
        std::string content;       // a file's bytes
        std::string target;        // a link's target key
        bool folder_link = true;   // a junction (true) or a link to a file
        bool read_only = false;
        bool hidden = false;
        int refusals = 0;          // removals that fail before one succeeds (a file WeChat still holds)
    };

    std::map<std::string, Node> nodes;
    std::vector<std::string> changes;          // every change made, by the key it really touched
    std::set<std::string> unlistable;          // folders whose listing fails
    std::set<std::string> uncreatable;         // folders whose creation fails (access denied)
    // As Win32 without the extended-length prefix: every call on a path this long or longer fails.
    std::optional<std::size_t> path_limit;
    // Entries whose own metadata cannot be read (access denied, say): looking at them or opening them fails.
    std::map<std::string, SysError> unexaminable;
    // Called with the key of every folder about to be opened, so a test can put something else there first.
    std::function<void(const std::string&)> before_open;

    static std::string key(const fs::Path& path) { return key(fs::to_utf8(path)); }
    // The set-up's texts are keys as they stand (UTF-8, or bytes no path can hold), never converted
    // through the system's code page.
    static std::string key(const std::string& path) { return key(std::string_view(path)); }
    static std::string key(const char* path) { return key(std::string_view(path)); }
    static std::string key(std::string_view path) {
        std::string text(path);
        if (text.starts_with("\\\\?\\UNC\\")) text = "/" + text.substr(8);
        else if (text.starts_with("\\\\?\\")) text = text.substr(4);
        std::string out;
        for (char c : text) {
            if (c == '\\') c = '/';
            if (c == '/' && !out.empty() && out.back() == '/') continue;
            out += c;
        }
        while (out.size() > 1 && out.back() == '/') out.pop_back();
        return out;
    }

    // A name part the system holds but cannot give as Unicode: an unpaired UTF-16 surrogate (U+D800),
    // kept in keys in its generalised UTF-8 form. The lister reports it as U+FFFD, as the real one does.
    static constexpr const char* kLoneSurrogate = "\xED\xA0\x80";

    // Test set-up: folders with their parents, files, links.
    void folder(const std::string& path) {
        std::string k = key(path);
        for (std::size_t at = 1; at <= k.size(); ++at) {
            if (at == k.size() || k[at] == '/') nodes.try_emplace(k.substr(0, at), Node{});
        }
    }
    Node& file(const std::string& path, const std::string& content = "data") {
        std::string k = key(path);
        folder(parent_of(k));
        return nodes[k] = Node{.kind = Kind::file, .content = content};
    }
    Node& link(const std::string& path, const std::string& target, bool folder_link = true) {
        std::string k = key(path);
        folder(parent_of(k));
        return nodes[k] = Node{.kind = Kind::link, .target = key(target), .folder_link = folder_link};
    }
    bool has(const std::string& path) const { return nodes.count(key(path)) != 0; }
    // Every node at or below path, for comparing before and after.
    std::map<std::string, Node> subtree(const std::string& path) const {
        std::map<std::string, Node> out;
        std::string k = key(path);
        for (const auto& [name, node] : nodes) {
            if (name == k || name.rfind(k + "/", 0) == 0) out.emplace(name, node);
        }
        return out;
    }

    std::expected<runtime::FileAttributes, SysError> attributes(const fs::Path& path) override {
        if (too_long(path)) return std::unexpected(SysError{206});  // ERROR_FILENAME_EXCED_RANGE
        auto k = resolve_parent(key(path));
        if (!k) return std::unexpected(kNotFound);
        if (auto refused = unexaminable.find(*k); refused != unexaminable.end()) return std::unexpected(refused->second);
        auto it = nodes.find(*k);
        if (it == nodes.end()) return std::unexpected(kNotFound);
        return attributes_of(it->second);
    }
    runtime::OpenedFolder open_folder(const fs::Path& path) override {
        if (too_long(path)) return std::unexpected(runtime::NotAFolder::unreadable);
        auto k = resolve_parent(key(path));
        if (!k) return std::unexpected(runtime::NotAFolder::unreadable);
        return open_key(*k);
    }
    std::optional<runtime::FileAttributes> attributes_followed(const fs::Path& path) override {
        if (too_long(path)) return std::nullopt;
        auto k = resolve_all(key(path));
        if (!k || unexaminable.count(*k)) return std::nullopt;
        return attributes_of(nodes.at(*k));
    }
    std::optional<std::vector<runtime::DirEntry>> list(const fs::Path& path) override {
        if (too_long(path)) return std::nullopt;
        // Listing a folder by name opens it, so a test can swap it at that moment too.
        if (auto named = resolve_parent(key(path)); named && before_open) before_open(*named);
        auto k = resolve_all(key(path));
        if (!k) return std::nullopt;
        return list_key(*k);
    }
    bool remove_link(const fs::Path& path, bool folder_link) override {
        if (too_long(path)) return false;
        auto k = resolve_parent(key(path));
        return k && remove_link_key(*k, folder_link);
    }
    bool remove_link_key(const std::string& k, bool folder_link) {
        auto it = nodes.find(k);
        if (it == nodes.end()) return false;
        Node& node = it->second;
        // As RemoveDirectoryW: a folder link or an empty folder goes; as DeleteFileW: a file link.
        if (folder_link) {
            if (node.kind == Kind::file || (node.kind == Kind::link && !node.folder_link)) return false;
            if (node.kind == Kind::folder && !children(k).empty()) return false;
        } else if (node.kind != Kind::link || node.folder_link) {
            return false;
        }
        return erase(it);
    }
    bool remove_file(const fs::Path& path) override {
        if (too_long(path)) return false;
        auto k = resolve_parent(key(path));
        return k && remove_file_key(*k);
    }
    bool remove_file_key(const std::string& k) {
        auto it = nodes.find(k);
        if (it == nodes.end()) return false;
        if (it->second.kind == Kind::folder || (it->second.kind == Kind::link && it->second.folder_link)) return false;
        return erase(it);
    }
    bool remove_empty_dir(const fs::Path& path) override {
        if (too_long(path)) return false;
        auto k = resolve_parent(key(path));
        return k && remove_empty_dir_key(*k);
    }
    bool remove_empty_dir_key(const std::string& k) {
        auto it = nodes.find(k);
        if (it == nodes.end() || it->second.kind == Kind::file) return false;
        if (it->second.kind == Kind::link && !it->second.folder_link) return false;
        if (it->second.kind == Kind::folder && !children(k).empty()) return false;
        return erase(it);
    }
    std::optional<fs::Path> real_path(const fs::Path& path) override {
        if (too_long(path)) return std::nullopt;
        auto k = resolve_all(key(path));
        if (!k) return std::nullopt;
        return fs::from_utf8(*k);
    }
    bool clear_read_only(const fs::Path& path) override {
        if (too_long(path)) return false;
        auto k = resolve_parent(key(path));
        return k && clear_read_only_key(*k);
    }
    bool clear_read_only_key(const std::string& k) {
        if (!nodes.count(k)) return false;
        changes.push_back("attributes " + k);
        nodes.at(k).read_only = false;
        return true;
    }
    std::expected<void, SysError> create_directories(const fs::Path& path) override {
        if (too_long(path)) return std::unexpected(SysError{206});  // ERROR_FILENAME_EXCED_RANGE
        std::string k = key(path);
        std::string built;
        std::size_t at = 0;
        while (at < k.size()) {
            auto next = k.find('/', at + 1);
            std::string part = k.substr(at, next == std::string::npos ? std::string::npos : next - at);
            auto resolved = resolve_all(built + part);
            if (!resolved) {
                std::string real = resolve_all(built).value_or(built) + part;
                if (uncreatable.count(real)) return std::unexpected(SysError{5});
                nodes.emplace(real, Node{});
                changes.push_back("create " + real);
                resolved = real;
            } else if (nodes.at(*resolved).kind != Kind::folder) {
                return std::unexpected(SysError{183});
            }
            built = *resolved;
            at = next == std::string::npos ? k.size() : next;
        }
        return {};
    }
    bool write_file(const fs::Path& path, std::string_view data) override {
        if (too_long(path)) return false;
        std::string k = key(path);
        auto parent = resolve_all(parent_of(k));
        if (!parent || nodes.at(*parent).kind != Kind::folder) return false;
        std::string real = *parent + "/" + k.substr(k.rfind('/') + 1);
        auto it = nodes.find(real);
        if (it != nodes.end() && (it->second.kind != Kind::file || it->second.read_only)) return false;
        nodes[real] = Node{.kind = Kind::file, .content = std::string(data)};
        changes.push_back("write " + real);
        return true;
    }

private:
    static constexpr SysError kNotFound{2};  // ERROR_FILE_NOT_FOUND and ENOENT alike

    // A folder held open: the entries below are those of the folder that was opened, whatever its name
    // leads to later (the model keeps folders by name, so it stands for the folder as it was at opening).
    class Folder final : public runtime::OpenFolder {
    public:
        Folder(ModelFs& files, std::string k) : files_(files), key_(std::move(k)) {}
        std::optional<std::vector<runtime::DirEntry>> list() override { return files_.list_key(key_); }
        runtime::OpenedFolder open(std::string_view name) override { return files_.open_key(child(name)); }
        bool remove_link(std::string_view name, bool folder_link) override {
            return files_.remove_link_key(child(name), folder_link);
        }
        bool remove_file(std::string_view name) override { return files_.remove_file_key(child(name)); }
        bool remove_empty_dir(std::string_view name) override { return files_.remove_empty_dir_key(child(name)); }
        bool clear_read_only(std::string_view name) override { return files_.clear_read_only_key(child(name)); }

    private:
        std::string child(std::string_view name) const { return (key_ == "/" ? "" : key_) + "/" + std::string(name); }
        ModelFs& files_;
        std::string key_;
    };

    runtime::OpenedFolder open_key(const std::string& k) {
        if (before_open) before_open(k);
        if (unexaminable.count(k)) return std::unexpected(runtime::NotAFolder::unreadable);
        auto it = nodes.find(k);
        if (it == nodes.end()) return std::unexpected(runtime::NotAFolder::unreadable);
        if (it->second.kind == Kind::link) return std::unexpected(runtime::NotAFolder::link);
        if (it->second.kind == Kind::file) return std::unexpected(runtime::NotAFolder::other);
        return std::make_unique<Folder>(*this, k);
    }
    std::optional<std::vector<runtime::DirEntry>> list_key(const std::string& k) const {
        auto it = nodes.find(k);
        if (it == nodes.end() || it->second.kind != Kind::folder || unlistable.count(k)) return std::nullopt;
        std::vector<runtime::DirEntry> entries;
        for (const auto& child : children(k)) {
            auto [name, exact] = as_listed(child.substr(k == "/" ? 1 : k.size() + 1));
            entries.push_back({name, attributes_of(nodes.at(child)), exact});
        }
        return entries;
    }

    bool too_long(const fs::Path& path) const {
        std::string text = fs::to_utf8(path);
        return path_limit && !text.starts_with("\\\\?\\") && text.size() >= *path_limit;
    }
    // A name as the lister gives it: every surrogate's three bytes become U+FFFD, and then the name is not exact.
    static std::pair<std::string, bool> as_listed(const std::string& name) {
        std::string out;
        bool exact = true;
        for (std::size_t i = 0; i < name.size(); ++i) {
            auto byte = [&](std::size_t at) { return static_cast<unsigned char>(name[at]); };
            if (byte(i) == 0xED && i + 2 < name.size() && byte(i + 1) >= 0xA0) {
                out += "\xEF\xBF\xBD";
                exact = false;
                i += 2;
            } else {
                out += name[i];
            }
        }
        return {out, exact};
    }
    static std::string parent_of(const std::string& k) {
        auto cut = k.rfind('/');
        return cut == 0 ? "/" : k.substr(0, cut);
    }
    static runtime::FileAttributes attributes_of(const Node& node) {
        return {.directory = node.kind == Kind::folder || (node.kind == Kind::link && node.folder_link),
                .reparse_point = node.kind == Kind::link,
                .read_only = node.read_only,
                .hidden = node.hidden};
    }
    std::vector<std::string> children(const std::string& k) const {
        std::vector<std::string> out;
        std::string prefix = k == "/" ? "/" : k + "/";
        for (auto it = nodes.lower_bound(prefix); it != nodes.end() && it->first.rfind(prefix, 0) == 0; ++it) {
            if (it->first.find('/', prefix.size()) == std::string::npos) out.push_back(it->first);
        }
        return out;
    }
    // Follows every link on the way, the last part included; nothing when the path leads nowhere.
    std::optional<std::string> resolve_all(const std::string& k, int depth = 0) const {
        auto parent = resolve_parent(k, depth);
        if (!parent) return std::nullopt;
        auto it = nodes.find(*parent);
        if (it == nodes.end()) return std::nullopt;
        if (it->second.kind == Kind::link) return depth > 16 ? std::nullopt : resolve_all(it->second.target, depth + 1);
        return *parent;
    }
    // Follows the links in the parent folders only.
    std::optional<std::string> resolve_parent(const std::string& k, int depth = 0) const {
        if (k == "/" || k.empty()) return k;
        auto cut = k.rfind('/');
        if (cut == 0 || cut == std::string::npos) return k;
        auto parent = resolve_all(k.substr(0, cut), depth);
        if (!parent) return std::nullopt;
        return (*parent == "/" ? std::string() : *parent) + k.substr(cut);
    }
    bool erase(std::map<std::string, Node>::iterator it) {
        if (it->second.read_only) return false;
        if (it->second.refusals > 0) {
            --it->second.refusals;
            return false;
        }
        changes.push_back("remove " + it->first);
        nodes.erase(it);
        return true;
    }
};

}  // namespace tessaro::test
