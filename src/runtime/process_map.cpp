#include "runtime/process_map.h"

#include <nlohmann/json.hpp>

#include "core/durable_save.h"
#include "core/process_lock.h"
#include "core/strict_json.h"
#include "store/store.h"

namespace tessaro::runtime {
namespace {

constexpr std::string_view kPidMapFile = "windows_pids.json";

// Under the lock: the file's map, changed and saved back. A file that cannot be read is left alone.
template <class Change>
std::expected<void, SysError> change_pid_map(Change change) {
    auto path = pid_map_path();
    if (!path) return {};  // no data folder: there is no file to keep anything in
    if (auto made = fs::create_directories(path->parent_path()); !made) return made;
    fs::Path lock_file = *path;
    lock_file += ".lock";
    auto lock = fs::ProcessLock::acquire(lock_file, kPidMapLockWait);
    if (!lock) return std::unexpected(lock.error());
    auto map = load_pid_map();
    if (!map) return std::unexpected(map.error());
    change(*map);
    return fs::save_durably(*path, pid_map_text(*map));
}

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
    // Member by member: a JSON object built key by key searches itself for each key, which a
    // hand-edited map of many entries makes quadratic. Each key is escaped by the same writer.
    std::string text = "{";
    for (const auto& [id, pid] : map) {
        if (text.size() > 1) text += ',';
        text += nlohmann::json(id).dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
        text += ':';
        text += std::to_string(pid);
    }
    text += '}';
    return text;
}

std::optional<fs::Path> pid_map_path() {
    auto folder = store::app_data_dir();
    if (!folder) return std::nullopt;
    return *folder / fs::from_utf8(kPidMapFile);
}

std::expected<PidMap, SysError> load_pid_map() {
    auto path = pid_map_path();
    if (!path) return PidMap{};
    auto text = fs::read_if_present(*path);
    if (!text) return std::unexpected(text.error());
    if (!*text) return PidMap{};
    return parse_pid_map(**text).value_or(PidMap{});
}

std::expected<std::optional<std::uint32_t>, SysError> recorded_pid(std::string_view id) {
    auto map = load_pid_map();
    if (!map) return std::unexpected(map.error());
    auto found = map->find(std::string(id));
    if (found == map->end()) return std::optional<std::uint32_t>();
    return std::optional<std::uint32_t>(found->second);
}

PidMap read_pid_map() { return load_pid_map().value_or(PidMap{}); }

std::optional<std::uint32_t> instance_pid(std::string_view id) { return recorded_pid(id).value_or(std::nullopt); }

std::expected<void, SysError> remember_instance_pid(const std::string& id, std::uint32_t pid) {
    return change_pid_map([&](PidMap& map) { map[id] = pid; });
}

std::expected<void, SysError> forget_instance_pid(const std::string& id) {
    return change_pid_map([&](PidMap& map) { map.erase(id); });
}

std::expected<void, SysError> forget_instance_pid(const std::string& id, std::uint32_t pid) {
    return change_pid_map([&](PidMap& map) {
        if (auto found = map.find(id); found != map.end() && found->second == pid) map.erase(found);
    });
}

bool is_instance_running(std::string_view id) {
    auto pid = instance_pid(id);
    return pid && is_wechat_process_alive(*pid);
}

}  // namespace tessaro::runtime
