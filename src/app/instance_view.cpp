/*
 * Turns stored instance records into the page's views and writes them and the environment status
 * as JSON. build_instance_view copies the stored fields and asks InstanceServices for everything
 * live; list_instances loads the store and maps each record through it, and get_env_status probes
 * only WeChat discovery. The to_json overloads fill ordered_json, so keys come out in the order
 * they are assigned.
 */
#include "app/instance_view.h"

#include "icon/badge_label.h"

namespace tessaro::app {
namespace {

using json = nlohmann::ordered_json;

// An absent text becomes JSON null, never a missing key or an empty string.
json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// "none" only for exactly that text; anything else draws the label.
std::string badge_mode_of(std::string_view stored) { return stored == "none" ? "none" : "text"; }

}  // namespace

json to_json(const InstanceView& view) {
    json out = json::object();
    out["id"] = view.id;
    out["name"] = view.name;
    out["bundleId"] = view.bundle_id;
    out["appPath"] = view.app_path;
    out["createdAt"] = view.created_at;
    out["running"] = view.running;
    out["version"] = optional_text(view.version);
    out["color"] = view.color;
    out["badgeLabel"] = view.badge_label;
    out["badgeMode"] = view.badge_mode;
    out["effectiveLabel"] = view.effective_label;
    out["hasAccount"] = view.has_account;
    out["dataExists"] = view.data_exists;
    out["appMissing"] = view.app_missing;
    out["hasShortcut"] = view.has_shortcut;
    return out;
}

json to_json(const std::vector<InstanceView>& views) {
    json out = json::array();
    for (const InstanceView& view : views) out.push_back(to_json(view));
    return out;
}

json to_json(const EnvStatus& status) {
    json out = json::object();
    out["os"] = status.os;
    out["supported"] = status.supported;
    out["wechatInstalled"] = status.wechat_installed;
    out["wechatPath"] = optional_text(status.wechat_path);
    out["wechatVersion"] = optional_text(status.wechat_version);
    out["wechatFromAppStore"] = status.wechat_from_app_store;
    out["instancesDir"] = status.instances_dir;
    out["maxInstances"] = status.max_instances;
    out["maxBadgeChars"] = status.max_badge_chars;
    out["unsupportedReason"] = optional_text(status.unsupported_reason);
    return out;
}

InstanceView build_instance_view(const store::Instance& instance, const InstanceServices& services) {
    InstanceView view;
    view.id = instance.id;
    view.name = instance.name;
    view.bundle_id = instance.bundle_id;
    view.app_path = instance.app_path;
    view.created_at = instance.created_at;
    // Each call searches for WeChat afresh, so listing n instances searches n times; when none is
    // found the version stays empty and is written as null.
    view.running = services.is_running(instance.id);
    if (auto program = services.find_wechat()) view.version = services.wechat_version(*program);
    view.color = instance.color;
    view.badge_label = instance.badge_label;
    // Example: a stored mode of "None" or "" is not exactly "none", so the view says "text".
    view.badge_mode = badge_mode_of(instance.badge_mode);
    view.effective_label = icon::effective_badge_label(instance.badge_label, instance.name);
    view.has_account = services.has_account(instance.id);
    view.data_exists = services.data_exists(instance.id);
    view.has_shortcut = services.has_own_shortcut(instance.id, instance.name);
    // No probe feeds this flag here; it is false in every view this function builds.
    view.app_missing = false;
    return view;
}

Result<std::vector<InstanceView>> list_instances(const InstanceServices& services) {
    auto store = store::load_store();
    if (!store) return fail(std::move(store.error()));
    for (const store::Instance& instance : store->instances) {
        // Watchers start in a first pass, before any view is built. spawn_watcher skips ids this
        // process already watches, so listing again does not add watchers.
        if (services.is_running(instance.id)) services.spawn_watcher(instance.id, instance.name);
    }
    std::vector<InstanceView> views;
    views.reserve(store->instances.size());
    for (const store::Instance& instance : store->instances) views.push_back(build_instance_view(instance, services));
    return views;
}

EnvStatus get_env_status(const InstanceServices& services) {
    EnvStatus status;
    // Only the three WeChat fields change here. The rest keep their defaults, and when WeChat is
    // missing the path and version stay null.
    if (auto program = services.find_wechat()) {
        status.wechat_installed = true;
        status.wechat_path = fs::to_utf8(*program);
        status.wechat_version = services.wechat_version(*program);
    }
    return status;
}

}  // namespace tessaro::app
