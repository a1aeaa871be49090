#include "app/instance_operations.h"

#include <algorithm>
#include <limits>

#include "app/color_commands.h"
#include "app/instance_name.h"
#include "core/text.h"
#include "icon/colors.h"

namespace tessaro::app {
namespace {

bool has_id(const store::InstanceStore& store, std::string_view id) {
    return std::ranges::any_of(store.instances, [&](const store::Instance& i) { return i.id == id; });
}

std::string instance_id(std::uint32_t n) { return "tq" + std::to_string(n); }

// The store's next number. A hand-edited next_index may point at a number already in use (or have
// wrapped past the top); two instances with one id would be deleted together, so taken ids are
// passed over.
std::uint32_t next_free_number(const store::InstanceStore& store) {
    std::uint32_t n = std::max(store.next_index, store::kMinNextIndex);
    while (has_id(store, instance_id(n))) {
        n = n == std::numeric_limits<std::uint32_t>::max() ? store::kMinNextIndex : n + 1;
    }
    return n;
}

}  // namespace

std::string badge_mode_rule(const std::optional<std::string>& mode) {
    return mode && *mode == "none" ? "none" : "text";
}

namespace {

// The store part of a creation, under the lock from the load to the save.
Result<store::Instance> add_instance(std::string name, const std::optional<std::string>& color,
                                     const std::optional<std::string>& badge_label,
                                     const std::optional<std::string>& badge_mode, std::string created_at) {
    auto lock = store::lock_store();
    if (!lock) return fail(std::move(lock.error()));
    // The number comes from the store as loaded under the lock, so no other process takes it too.
    auto store = store::load_store();
    if (!store) return fail(std::move(store.error()));
    if (std::ranges::any_of(store->instances, [&](const store::Instance& i) { return i.name == name; })) {
        return fail(std::string(kDuplicateName));
    }

    std::optional<std::string> chosen = color ? icon::normalize_color(*color) : std::nullopt;
    if (!chosen) {
        std::vector<std::string> in_use;
        for (const store::Instance& i : store->instances) in_use.push_back(i.color);
        chosen = icon::pick_default_color(in_use);
    }
    std::uint32_t n = next_free_number(*store);

    store::Instance instance;
    instance.id = instance_id(n);
    instance.name = std::move(name);
    instance.index = n;
    instance.bundle_id = "win" + std::to_string(n);
    instance.app_path.clear();
    instance.created_at = std::move(created_at);
    instance.color = std::move(*chosen);
    instance.badge_label = badge_label.value_or("");  // kept whole: only the drawing shortens it
    instance.badge_mode = badge_mode_rule(badge_mode);

    store->next_index = n + 1;  // a 32-bit counter; a wrap is caught by next_free_number
    remember_custom_color(*store, instance.color);
    store->instances.push_back(instance);
    if (auto saved = store::save_store(*store); !saved) return fail(std::move(saved.error()));
    return instance;
}

}  // namespace

Result<InstanceView> create_instance_body(std::string_view name, const std::optional<std::string>& color,
                                          const std::optional<std::string>& badge_label,
                                          const std::optional<std::string>& badge_mode,
                                          const InstanceServices& services) {
    auto trimmed = validate_instance_name(name);
    if (!trimmed) return fail(std::move(trimmed.error()));
    // Only the presence counts: instances start whatever WeChat is found at launch time.
    if (!services.find_wechat()) return fail(std::string(kNoWechatForCreate));
    // Asked before the lock: PowerShell takes its time, and the other window would wait meanwhile.
    auto instance = add_instance(std::move(*trimmed), color, badge_label, badge_mode, services.now_text());
    if (!instance) return fail(std::move(instance.error()));
    return build_instance_view(*instance, services);
}

Result<InstanceView> rename_instance_body(std::string_view id, std::string_view name, const InstanceServices& services) {
    auto new_name = validate_instance_name(name);
    if (!new_name) return fail(std::move(new_name.error()));
    // Held to the end: the icon is redrawn from the loaded record before the save.
    auto lock = store::lock_store();
    if (!lock) return fail(std::move(lock.error()));
    auto store = store::load_store();
    if (!store) return fail(std::move(store.error()));
    // Over the whole list before the instance itself is looked up.
    if (std::ranges::any_of(store->instances,
                            [&](const store::Instance& i) { return i.id != id && i.name == *new_name; })) {
        return fail(std::string(kDuplicateName));
    }
    auto found = store::find_instance(*store, id);
    if (!found) return fail(std::move(found.error()));
    store::Instance& instance = **found;
    if (instance.name == *new_name) return build_instance_view(instance, services);

    const std::string old_name = instance.name;
    const bool had_shortcut = services.has_own_shortcut(instance.id, old_name);
    if (had_shortcut && services.shortcut_name_taken(instance.id, *new_name)) {
        return fail("桌面上已经有一个叫「" + *new_name +
                    "」的快捷方式，不是Tessaro放的。换个名字，或先把桌面上那个改个名再试");
    }

    instance.name = *new_name;
    // A failed redraw only leaves the shortcut without the new icon.
    std::optional<fs::Path> icon_file;
    if (auto drawn = services.refresh_icon(store::Instance(instance))) icon_file = std::move(*drawn);
    if (auto saved = store::save_store(*store); !saved) return fail(std::move(saved.error()));

    if (had_shortcut) {
        if (auto made = services.create_shortcut(instance.id, instance.name, icon_file); !made) {
            return fail_with("名字改好了，但桌面快捷方式没跟着改：", made.error());
        }
        // Desktop file names ignore letter case: a rename that only changes case wrote the new
        // shortcut over the old file, which must then stay.
        if (!equals_ignoring_ascii_case(old_name, instance.name)) services.remove_shortcut(instance.id, old_name);
    }
    return build_instance_view(instance, services);
}

Result<InstanceView> set_instance_icon_body(std::string_view id, std::string_view color, std::string_view badge_label,
                                            std::string_view badge_mode, const InstanceServices& services) {
    auto normalized = icon::normalize_color(color);
    if (!normalized) return fail(std::string(kUnknownColor));
    std::string mode = badge_mode_rule(std::string(badge_mode));
    // Held to the end: the icon is redrawn from the loaded record before the save.
    auto lock = store::lock_store();
    if (!lock) return fail(std::move(lock.error()));
    auto store = store::load_store();
    if (!store) return fail(std::move(store.error()));
    auto found = store::find_instance(*store, id);
    if (!found) return fail(std::move(found.error()));
    store::Instance& instance = **found;
    instance.color = *normalized;
    instance.badge_label = std::string(badge_label);
    instance.badge_mode = std::move(mode);
    remember_custom_color(*store, *normalized);

    // Drawn before the save, so settings that cannot be drawn are never stored.
    auto icon_file = services.refresh_icon(store::Instance(instance));
    if (!icon_file) return fail(std::move(icon_file.error()));
    if (auto saved = store::save_store(*store); !saved) return fail(std::move(saved.error()));

    if (services.has_own_shortcut(instance.id, instance.name)) {
        if (auto made = services.create_shortcut(instance.id, instance.name, *icon_file); !made) {
            return fail_with("图标换好了，但桌面快捷方式没跟着换：", made.error());
        }
    }
    return build_instance_view(instance, services);
}

Status delete_instance(std::string_view id, bool delete_data, const InstanceServices& services) {
    // Held to the end: a launch in flight records its WeChat before the stop reads the map, and a
    // launch waiting for the lock finds the instance gone, so no WeChat outlives its record.
    auto held = services.lock_profile(id);
    if (!held) return fail_with(store::kLockFailed, held.error());
    auto store = store::load_store();
    if (!store) return fail(std::move(store.error()));
    auto found = store::find_instance(*store, id);
    if (!found) return fail(std::move(found.error()));
    const std::string key = (*found)->id;
    const std::string name = (*found)->name;

    // A WeChat still running would keep writing into a profile that no record points at.
    if (auto stopped = services.stop_process(key); !stopped) return fail(std::move(stopped.error()));
    {
        // Stopping takes seconds, so the store's lock is taken only now, and the store loaded again
        // under it: what another window saved meanwhile stays.
        auto lock = store::lock_store();
        if (!lock) return fail(std::move(lock.error()));
        auto current = store::load_store();
        if (!current) return fail(std::move(current.error()));
        std::erase_if(current->instances, [&](const store::Instance& i) { return i.id == key; });
        if (auto saved = store::save_store(*current); !saved) return fail(std::move(saved.error()));
    }

    services.forget_pid(key);
    services.remove_shortcut(key, name);
    services.remove_icons(key, std::nullopt);
    if (delete_data) {
        if (auto notice = services.delete_profile(key)) return fail(std::move(*notice));
    }
    return {};
}

}  // namespace tessaro::app
