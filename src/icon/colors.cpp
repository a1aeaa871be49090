#include "icon/colors.h"

#include <algorithm>

namespace tessaro::icon {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the well-formed UTF-8 sequence at the start of text. Every white-space character is
// at most three bytes, so a malformed or longer sequence simply counts as "not white space".
std::optional<std::pair<char32_t, std::size_t>> decode_front(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) return std::pair{char32_t(lead), std::size_t(1)};
    std::size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
    if (length == 0 || text.size() < length) return std::nullopt;
    char32_t c = lead & (length == 2 ? 0x1F : 0x0F);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    if (c < (length == 2 ? 0x80u : 0x800u)) return std::nullopt;  // overlong forms are not UTF-8
    return std::pair{c, length};
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (auto front = decode_front(text)) {
        if (!is_white_space(front->first)) break;
        text.remove_prefix(front->second);
    }
    while (!text.empty()) {
        // Step back to the start of the last character (at most three bytes matter here).
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        auto last = decode_front(text.substr(start));
        if (!last || start + last->second != text.size() || !is_white_space(last->first)) break;
        text.remove_suffix(last->second);
    }
    return text;
}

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
        if (preset.rgb == *parsed) return std::string(preset.key);
    }
    return hex_text(*parsed);
}

std::string pick_default_color(std::span<const std::string> colors) {
    for (const PresetColor& preset : preset_colors) {
        if (std::find(colors.begin(), colors.end(), preset.key) == colors.end()) return std::string(preset.key);
    }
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
