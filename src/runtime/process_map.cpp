#include "runtime/process_map.h"

#include <nlohmann/json.hpp>

#include "store/store.h"
#include "core/durable_save.h"
#include "core/strict_json.h"

namespace tessaro::runtime {
namespace {

constexpr std::string_view kPidMapFile = "windows_pids.json";

}  // namespace

std::optional<PidMap> parse_pid_map(std::string_view text) {
    auto value = json::parse_strict(text);
    if (!value || !value->is_object()) return std::nullopt;
    PidMap map;
    for (const auto& [id, pid_value] : value->items()) {
        auto pid = json::as_u32(pid_value);
        if (!pid) return std::nullopt;
        map.emplace(id, *pid);
    }
    return map;
}

std::string pid_map_text(const PidMap& map) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [id, pid] : map) object[id] = pid;
    return object.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<fs::Path> pid_map_path() {
    auto folder = store::app_data_dir();
    if (!folder) return std::nullopt;
    return *folder / fs::from_utf8(kPidMapFile);
}

std::mutex& pid_map_lock() {
    // One per process, as the file is one per user; std::mutex is never left poisoned by a holder
    // that failed, since lock_guard releases it on the way out.
    static std::mutex lock;
    return lock;
}

std::string pid_map_mutex_name(const fs::Path& file) {
    // FNV-1a over the path with ASCII letters lower-cased: Windows paths ignore their case.
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : fs::to_utf8(file)) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = "Local\\TessaroPidMap-";
    for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(hash >> shift) & 0xF];
    return name;
}

namespace {

// The file's map for a change: empty when the file is absent or holds no valid map (either may be
// replaced); nothing when it is there but cannot be examined or read, so that it is left alone.
std::optional<PidMap> load_for_change() {
    auto path = pid_map_path();
    if (!path) return PidMap{};
    auto text = fs::read_if_present(*path);
    if (!text) return std::nullopt;
    if (!*text) return PidMap{};
    return parse_pid_map(**text).value_or(PidMap{});
}

template <class Change>
void change_pid_map(Change change) {
    PidMapGuard guard;
    auto map = load_for_change();
    if (!map) return;
    change(*map);
    save_pid_map(*map);
}

}  // namespace

PidMap load_pid_map() { return load_for_change().value_or(PidMap{}); }

void save_pid_map(const PidMap& map) {
    auto path = pid_map_path();
    if (!path) return;
    (void)fs::create_directories(path->parent_path());
    (void)fs::save_durably(*path, pid_map_text(map));
}

std::optional<std::uint32_t> instance_pid(std::string_view id) {
    PidMapGuard guard;
    PidMap map = load_pid_map();
    auto found = map.find(std::string(id));
    if (found == map.end()) return std::nullopt;
    return found->second;
}

PidMap read_pid_map() {
    PidMapGuard guard;
    return load_pid_map();
}

void remember_instance_pid(const std::string& id, std::uint32_t pid) {
    change_pid_map([&](PidMap& map) { map[id] = pid; });
}

void forget_instance_pid(const std::string& id) {
    change_pid_map([&](PidMap& map) { map.erase(id); });
}

bool is_instance_running(std::string_view id) {
    auto pid = instance_pid(id);  // the lock is released before the process is examined
    return pid && is_wechat_process_alive(*pid);
}

}  // namespace tessaro::runtime
