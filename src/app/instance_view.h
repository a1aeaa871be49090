#pragma once
// The two records the page draws itself from, computed afresh on every call: one InstanceView per
// stored instance and one EnvStatus. Nothing of either is cached.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/instance_services.h"
#include "core/result.h"
#include "store/store.h"

namespace tessaro::app {

struct InstanceView {
    std::string id;
    std::string name;
    std::string bundle_id;
    std::string app_path;
    std::string created_at;
    bool running = false;
    std::optional<std::string> version;  // of the installed WeChat; the same for every instance
    std::string color;
    std::string badge_label;
    std::string badge_mode;  // "none" or "text"
    std::string effective_label;
    bool has_account = false;
    bool data_exists = false;
    bool app_missing = false;
    bool has_shortcut = false;
};

struct EnvStatus {
    std::string os = "windows";
    bool supported = true;
    bool wechat_installed = false;
    std::optional<std::string> wechat_path;
    std::optional<std::string> wechat_version;
    bool wechat_from_app_store = false;
    std::string instances_dir;
    std::uint32_t max_instances = 10;  // the page's limit; nothing here enforces it
    std::uint64_t max_badge_chars = 2;
    std::optional<std::string> unsupported_reason;
};

// The page's camelCase objects, keys in the page's order, every key present, null for nothing.
nlohmann::ordered_json to_json(const InstanceView& view);
nlohmann::ordered_json to_json(const std::vector<InstanceView>& views);
nlohmann::ordered_json to_json(const EnvStatus& status);

// Probes the live system for this one instance; the stored record is only read.
InstanceView build_instance_view(const store::Instance& instance, const InstanceServices& services = system_services());

// Every stored instance's view, in store order. Running instances first get a taskbar watcher in
// this process (one started before the window opened gets its identity back); nothing is saved.
Result<std::vector<InstanceView>> list_instances(const InstanceServices& services = system_services());

// Never fails: a WeChat that cannot be found or read gives false and nulls.
EnvStatus get_env_status(const InstanceServices& services = system_services());

}  // namespace tessaro::app
