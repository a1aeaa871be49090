/*
 * Serves the colour picker's preset list and the store's custom list, and adds a colour to that
 * list through one rule: normalise it, skip presets, move it to the end, keep the newest twelve.
 * add_custom_color holds the store lock across loading and saving, while remember_custom_color
 * only edits a store in memory.
 */
#include "app/color_commands.h"

#include <algorithm>

#include "icon/colors.h"

namespace tessaro::app {

// Each preset becomes an object whose key comes first and whose hex is built from its RGB, in the
// order of icon::preset_colors.
nlohmann::ordered_json list_colors() {
    nlohmann::ordered_json options = nlohmann::ordered_json::array();
    for (const icon::PresetColor& preset : icon::preset_colors) {
        nlohmann::ordered_json option = nlohmann::ordered_json::object();
        option["key"] = preset.key;
        option["hex"] = icon::hex_text(preset.rgb);
        options.push_back(std::move(option));
    }
    return options;
}

Result<std::vector<std::string>> list_custom_colors() {
    auto store = store::load_store();
    if (!store) return fail(std::move(store.error()));
    return std::move(store->custom_colors);
}

Result<std::vector<std::string>> add_custom_color(std::string_view color) {
    auto normalized = icon::normalize_color(color);
    // Text that does not normalise is rejected before the store lock is taken.
    if (!normalized) return fail(std::string(kUnknownColor));
    auto lock = store::lock_store();
    if (!lock) return fail(std::move(lock.error()));
    auto store = store::load_store();
    if (!store) return fail(std::move(store.error()));
    // A preset writes nothing and answers the list as loaded.
    if (icon::is_preset_key(*normalized)) return std::move(store->custom_colors);
    remember_custom_color(*store, *normalized);
    if (auto saved = store::save_store(*store); !saved) return fail(std::move(saved.error()));
    return std::move(store->custom_colors);
}

void remember_custom_color(store::InstanceStore& store, std::string_view color) {
    if (icon::is_preset_key(color)) return;
    auto normalized = icon::normalize_color(color);
    // The hex form of a preset normalises to its key, which never belongs in the list.
    if (!normalized || icon::is_preset_key(*normalized)) return;
    auto& list = store.custom_colors;
    // Removing before appending makes a repeated colour move to the end instead of appearing
    // twice.
    std::erase(list, *normalized);
    list.push_back(std::move(*normalized));
    // Drops from the front: with 12 stored and a 13th added, the oldest entry goes.
    if (list.size() > kMaxCustomColors) list.erase(list.begin(), list.end() - kMaxCustomColors);
}

}  // namespace tessaro::app
