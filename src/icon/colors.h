#pragma once
// Badge colours: the five presets and the pure functions that turn user text into colours.
// A colour string is a preset key ("blue") or "#" and six upper-case hex digits, never equal
// to a preset's channels.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessaro::icon {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    bool operator==(const Rgb&) const = default;
};

struct PresetColor {
    std::string_view key;
    Rgb rgb;
};

// The order is the default pick's order and the order the page lists them in.
inline constexpr std::array<PresetColor, 5> preset_colors{{
    {"blue", {0x3B, 0x82, 0xF6}},
    {"green", {0x22, 0xC5, 0x5E}},
    {"orange", {0xF5, 0x9E, 0x0B}},
    {"red", {0xEF, 0x44, 0x44}},
    {"cyan", {0x0E, 0xA5, 0xE9}},
}};

// The preset with exactly this key (no trimming, no case folding).
std::optional<Rgb> preset_rgb(std::string_view key);
bool is_preset_key(std::string_view text);

// Optional white space, any number of '#', then exactly six ASCII hex digits in either case.
std::optional<Rgb> parse_hex_color(std::string_view text);
// Never fails: a preset key, else parsed hex, else blue's channels.
Rgb color_to_rgb(std::string_view color);
// The canonical colour string, or nothing for text that is neither a key nor hex.
std::optional<std::string> normalize_color(std::string_view text);
// The first preset key not yet used; when all are used, the key at (list length mod 5).
std::string pick_default_color(std::span<const std::string> colors);

// "#RRGGBB" in upper case.
std::string hex_text(Rgb rgb);

}  // namespace tessaro::icon
