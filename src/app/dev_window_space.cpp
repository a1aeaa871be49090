/*
 * Finds dev_window_space.json in the app data folder and reads its space_uuid as the selected
 * desktop. Any problem along the way gives nothing selected: no folder, an unreadable file, bad
 * UTF-8 or JSON, a non-object, or a failed, null or blank field. The to_json overloads turn the
 * records into reply objects.
 */
#include "app/dev_window_space.h"

#include "store/store.h"
#include "core/strict_json.h"
#include "core/text.h"

namespace tessaro::app {
namespace {

nlohmann::ordered_json optional_text(const std::optional<std::string>& value) {
    // An absent value becomes JSON null instead of a missing key, so every key appears in every
    // reply.
    if (!value) return nullptr;
    return *value;
}

}  // namespace

std::optional<fs::Path> dev_window_space_path() {
    auto dir = store::app_data_dir();
    if (!dir) return std::nullopt;
    return *dir / fs::from_utf8("dev_window_space.json");
}

std::optional<std::string> selected_space_from_text(std::string_view text) {
    // The bytes are checked as UTF-8 before anything reaches the strict parser.
    if (!is_valid_utf8(text)) return std::nullopt;
    auto value = json::parse_strict(text);
    if (!value) return std::nullopt;
    auto fields = json::FieldReader::over(*value);
    if (!fields) return std::nullopt;
    auto space = fields->nullable_string("space_uuid");
    // A failed read and a JSON null both give nothing selected.
    if (!space || !*space) return std::nullopt;
    // Blank means none; any other value is kept exactly, surrounding spaces included.
    if (trim_white_space(**space).empty()) return std::nullopt;
    return std::move(**space);
}

DevWindowSpaceState load_dev_window_space() {
    DevWindowSpaceState state;
    auto path = dev_window_space_path();
    // supported stays false and options stays empty, so only selected is ever filled in.
    if (!path) return state;
    auto text = fs::read_all(*path);
    if (!text) return state;
    state.selected = selected_space_from_text(*text);
    return state;
}

nlohmann::ordered_json to_json(const DevWindowSpaceOption& option) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["space_uuid"] = option.space_uuid;
    out["display_id"] = option.display_id;
    out["screen_number"] = option.screen_number;
    out["screen_name"] = optional_text(option.screen_name);
    out["is_primary_screen"] = option.is_primary_screen;
    out["desktop_number"] = option.desktop_number;
    out["window_here"] = option.window_here;
    return out;
}

nlohmann::ordered_json to_json(const DevWindowSpaceState& state) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["supported"] = state.supported;
    out["selected"] = optional_text(state.selected);
    // The options array is created even when empty, so the page always receives an array.
    out["options"] = nlohmann::ordered_json::array();
    for (const DevWindowSpaceOption& option : state.options) out["options"].push_back(to_json(option));
    return out;
}

}  // namespace tessaro::app
