#pragma once
// The colour commands behind the page's colour picker, and the one rule by which a colour
// enters the store's custom list.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/store.h"
#include "core/result.h"

namespace tessaro::app {

inline constexpr std::size_t kMaxCustomColors = 12;
inline constexpr std::string_view kUnknownColor = "这个颜色不认识，请重新选一个";

// [{"key":"blue","hex":"#3B82F6"}, …] in preset order. Ordered JSON, so "key" stays before "hex".
nlohmann::ordered_json list_colors();
// custom_colors exactly as stored.
Result<std::vector<std::string>> list_custom_colors();
// Normalises and remembers the colour, saves, and answers the list. A preset (also in its hex
// form) answers the current list and writes nothing.
Result<std::vector<std::string>> add_custom_color(std::string_view color);

// Moves the normalised colour to the end of the list (at most 12 kept, oldest dropped first).
// Preset keys and text that is no colour leave the list alone. Does not save.
void remember_custom_color(store::InstanceStore& store, std::string_view color);

}  // namespace tessaro::app
