/*
 * Turns colour text into RGB. Preset keys are matched exactly, and anything else is parsed as hex.
 * normalize_color folds hex that equals a preset back to the preset's key, so each stored colour
 * has a single spelling.
 */
#include "icon/colors.h"

#include <algorithm>

#include "core/text.h"

namespace tessaro::icon {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // -1 marks a character that is not hex, which makes parse_hex_color reject the text.
    return -1;
}

}  // namespace

std::optional<Rgb> preset_rgb(std::string_view key) {
    for (const PresetColor& preset : preset_colors) {
        if (preset.key == key) return preset.rgb;
    }
    return std::nullopt;
}

bool is_preset_key(std::string_view text) { return preset_rgb(text).has_value(); }

std::optional<Rgb> parse_hex_color(std::string_view text) {
    std::string_view rest = trim_white_space(text);
    while (rest.starts_with('#')) rest.remove_prefix(1);
    if (rest.size() != 6) return std::nullopt;
    std::uint8_t channels[3];
    for (std::size_t i = 0; i < 3; ++i) {
        int high = hex_digit(rest[2 * i]);
        int low = hex_digit(rest[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        channels[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return Rgb{channels[0], channels[1], channels[2]};
}

Rgb color_to_rgb(std::string_view color) {
    if (auto preset = preset_rgb(color)) return *preset;
    if (auto parsed = parse_hex_color(color)) return *parsed;
    return preset_colors[0].rgb;
}

std::optional<std::string> normalize_color(std::string_view text) {
    if (is_preset_key(text)) return std::string(text);
    auto parsed = parse_hex_color(text);
    if (!parsed) return std::nullopt;
    for (const PresetColor& preset : preset_colors) {
        // "#3b82f6" becomes "blue"; "#123abc" becomes "#123ABC".
        if (preset.rgb == *parsed) return std::string(preset.key);
    }
    return hex_text(*parsed);
}

std::string pick_default_color(std::span<const std::string> colors) {
    for (const PresetColor& preset : preset_colors) {
        // With {"blue", "green"} already used, this returns "orange".
        if (std::find(colors.begin(), colors.end(), preset.key) == colors.end()) return std::string(preset.key);
    }
    // When all five keys are used and seven colours are listed, 7 mod 5 is 2, which gives
    // "orange".
    return std::string(preset_colors[colors.size() % preset_colors.size()].key);
}

std::string hex_text(Rgb rgb) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "#";
    for (std::uint8_t channel : {rgb.r, rgb.g, rgb.b}) {
        out += digits[channel >> 4];
        out += digits[channel & 0x0F];
    }
    return out;
}

}  // namespace tessaro::icon
