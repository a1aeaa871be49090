/*
 * Draws the badge in layers. badge_geometry scales every distance from the image width.
 * fill_circle lays a white disc and then the colour disc through blend_pixel. The label's first
 * one or two characters are outlined with the loaded font and blended on top through
 * blend_glyph_pixel, in a colour picked from the disc's luma. All coverage and blending runs in
 * floats, and each channel is rounded and clamped to 0..255 only when it is stored.
 */
#include "icon/badge_paint.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "icon/badge_font.h"
#include "icon/badge_label.h"
#include "icon/icon_platform.h"

namespace tessaro::icon {
namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kDarkText{0x1F, 0x29, 0x37};
constexpr char32_t kSubstitute = U'微';

// Rounds before clamping, so a blend result of 255.6 becomes 256 and is stored as 255 instead of
// wrapping.
std::uint8_t to_channel(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f));
}

}  // namespace

// For a 256-pixel image this gives centre 199.68, radius 38.4, border radius about 43.0 and
// character height about 49.9, which places the badge toward the lower right.
BadgeGeometry badge_geometry(std::uint32_t size) {
    float s = static_cast<float>(size);
    float radius = 0.15f * s;
    return {0.78f * s, radius, 1.12f * radius, 1.3f * radius};
}

TextRowMetrics text_row_metrics(const BadgeGeometry& geometry, std::size_t characters) {
    // Two characters shrink to 62% of the single-character height, with a gap of 4% of it; at size
    // 256 that is about 30.9 pixels with a 2-pixel gap.
    if (characters >= 2) return {0.62f * geometry.char_height, 0.04f * geometry.char_height};
    return {geometry.char_height, 0.0f};
}

// White gives 255 and so gets dark text; blue (59, 130, 246) gives about 122 and so gets white
// text.
float badge_luma(Rgb c) { return (0.299f * c.r + 0.587f * c.g) + 0.114f * c.b; }

Rgb badge_text_colour(Rgb disc) { return badge_luma(disc) > 186.0f ? kDarkText : kWhite; }

void blend_pixel(std::uint8_t* pixel, Rgb colour, float a) {
    float alpha_d = pixel[3] / 255.0f;
    float k = 1.0f - a;
    // Source-over: the output alpha is a plus the share of the old alpha left uncovered, and each
    // channel is the alpha-weighted mix divided by it. On a transparent pixel with a = 0.5, the
    // channel becomes the source colour and the alpha is stored as 128.
    float alpha_o = k * alpha_d + a;
    if (alpha_o <= 0.0f) return;
    const float source[3] = {static_cast<float>(colour.r), static_cast<float>(colour.g), static_cast<float>(colour.b)};
    for (int c = 0; c < 3; ++c) pixel[c] = to_channel((pixel[c] * alpha_d * k + a * source[c]) / alpha_o);
    pixel[3] = to_channel(alpha_o * 255.0f);
}

void fill_circle(Image& image, float cx, float cy, float radius, Rgb colour) {
    auto first_x = static_cast<std::int64_t>(std::floor(cx - radius - 1.0f));
    auto last_x = static_cast<std::int64_t>(std::ceil(cx + radius + 1.0f));
    auto first_y = static_cast<std::int64_t>(std::floor(cy - radius - 1.0f));
    auto last_y = static_cast<std::int64_t>(std::ceil(cy + radius + 1.0f));
    for (std::int64_t y = first_y; y <= last_y; ++y) {
        if (y < 0 || y >= image.height) continue;
        for (std::int64_t x = first_x; x <= last_x; ++x) {
            if (x < 0 || x >= image.width) continue;
            float dx = static_cast<float>(x) + 0.5f - cx;
            float dy = static_cast<float>(y) + 0.5f - cy;
            float d = std::sqrt(dx * dx + dy * dy);
            // Coverage falls off linearly across the edge: a pixel centre exactly on the circle
            // gets 0.5, and one half a pixel inside gets 1.
            float a = std::clamp((radius - d) + 0.5f, 0.0f, 1.0f);
            if (a <= 0.0f) continue;
            blend_pixel(image.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)), colour, a);
        }
    }
}

void blend_glyph_pixel(Image& image, std::int64_t x, std::int64_t y, Rgb colour, float coverage) {
    if (x < 0 || y < 0 || coverage <= 0.0f || x >= image.width || y >= image.height) return;
    blend_pixel(image.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)), colour,
                std::min(coverage, 1.0f));
}

void paint_badge(Image& image, std::string_view label, Rgb colour, std::span<const fs::Path> font_candidates) {
    BadgeGeometry g = badge_geometry(image.width);
    // The larger white disc is drawn first, so the colour disc drawn over it leaves a white ring.
    fill_circle(image, g.centre, g.centre, g.border_radius, kWhite);
    fill_circle(image, g.centre, g.centre, g.radius, colour);

    std::optional<BadgeFont> font = BadgeFont::load(font_candidates);
    if (!font) {
        write_error_line(kNoFontMessage);
        return;
    }
    Rgb text_colour = badge_text_colour(colour);

    std::vector<char32_t> chars = code_points(label);
    // Only the first two characters are drawn; an empty label stops here with just the discs.
    if (chars.size() > 2) chars.resize(2);
    if (chars.empty()) return;
    TextRowMetrics row = text_row_metrics(g, chars.size());

    std::vector<GlyphBitmap> glyphs;
    for (char32_t c : chars) {
        auto glyph = font->outline(c, row.pixel_height);
        if (!glyph) glyph = font->outline(kSubstitute, row.pixel_height);
        if (glyph) glyphs.push_back(std::move(*glyph));
    }
    if (glyphs.empty()) return;

    // The row of boxes, gaps included, is centred on the badge; each glyph centred vertically by itself.
    float total = 0.0f;
    for (const GlyphBitmap& glyph : glyphs) total += static_cast<float>(glyph.max_x - glyph.min_x);
    // Left edge of the row: half of the glyph widths plus gaps lies left of the centre. With
    // glyphs 20 and 18 wide and a gap of 2, the row is 40 wide and starts 20 left of the centre.
    float x_edge = (static_cast<float>(glyphs.size() - 1) * row.gap + total) * -0.5f + g.centre;
    for (const GlyphBitmap& glyph : glyphs) {
        int width = glyph.max_x - glyph.min_x;
        int height = glyph.max_y - glyph.min_y;
        float dx = x_edge - static_cast<float>(glyph.min_x);
        float dy = static_cast<float>(height) * -0.5f + g.centre - static_cast<float>(glyph.min_y);
        if (!glyph.coverage.empty()) {
            for (int ly = 0; ly < height; ++ly) {
                for (int lx = 0; lx < width; ++lx) {
                    std::int64_t x = std::llround(static_cast<float>(lx + glyph.min_x) + dx);
                    std::int64_t y = std::llround(static_cast<float>(ly + glyph.min_y) + dy);
                    blend_glyph_pixel(image, x, y, text_colour,
                                      glyph.coverage[static_cast<std::size_t>(ly) * width + lx]);
                }
            }
        }
        // The advance is applied even to a glyph with empty coverage, so its box still takes up
        // room in the row.
        x_edge = x_edge + (static_cast<float>(width) + row.gap);
    }
}

}  // namespace tessaro::icon
