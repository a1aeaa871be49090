#pragma once
// The badge in the lower right of an icon: a white border disc, the colour disc and one or two
// label characters, with the coverage and blending arithmetic in single precision.
#include <cstdint>
#include <span>
#include <string_view>

#include "core/fs.h"
#include "icon/colors.h"
#include "icon/image.h"

namespace tessaro::icon {

struct BadgeGeometry {
    float centre;         // both coordinates of the discs' and the text's centre
    float radius;         // the colour disc
    float border_radius;  // the white disc under it
    float char_height;    // glyph pixel height of one character
};
BadgeGeometry badge_geometry(std::uint32_t size);

// Pixel height and gap of a row of 1 or 2 characters.
struct TextRowMetrics {
    float pixel_height;
    float gap;
};
TextRowMetrics text_row_metrics(const BadgeGeometry& geometry, std::size_t characters);

// Dark text (0x1F, 0x29, 0x37) on discs whose luma is above 186, white otherwise.
float badge_luma(Rgb colour);
Rgb badge_text_colour(Rgb disc);

// Source-over of an opaque colour with coverage a (0 < a <= 1) onto one pixel.
void blend_pixel(std::uint8_t* pixel, Rgb colour, float coverage);
// An anti-aliased opaque disc.
void fill_circle(Image& image, float cx, float cy, float radius, Rgb colour);
// One pixel of glyph coverage; pixels outside the image and coverage of 0 or less are skipped.
void blend_glyph_pixel(Image& image, std::int64_t x, std::int64_t y, Rgb colour, float coverage);

// Draws the badge onto a square image. The label's first two characters are drawn with the
// first font that loads; without any, the discs alone are drawn and a line goes to standard error.
void paint_badge(Image& image, std::string_view label, Rgb colour, std::span<const fs::Path> font_candidates);

inline constexpr std::string_view kNoFontMessage = "[图标] 字体加载失败，只画彩色圆点：系统里找不到可用的中文字体";

}  // namespace tessaro::icon
