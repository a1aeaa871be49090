#pragma once
// The badge's font: the first candidate file that reads and parses (face 0 of a collection),
// and its glyphs outlined and rasterised at a pixel height.
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/fs.h"

namespace tessaro::icon {

struct GlyphBitmap {
    // The outline's pixel box, y growing downwards: minimum corner rounded down, maximum up.
    int min_x = 0;
    int min_y = 0;
    int max_x = 0;
    int max_y = 0;
    std::vector<float> coverage;  // (max_x - min_x) * (max_y - min_y) values in 0..1, rows from the top
};

class BadgeFont {
public:
    // Nothing when no candidate reads and parses as a font.
    static std::optional<BadgeFont> load(std::span<const fs::Path> candidates);

    // The character's glyph (glyph 0 when the font has none) at pixel height h, the height of the
    // font's ascent-to-descent span. Nothing when the glyph has no outline.
    std::optional<GlyphBitmap> outline(char32_t c, float pixel_height) const;

    BadgeFont(BadgeFont&&) noexcept;
    BadgeFont& operator=(BadgeFont&&) noexcept;
    ~BadgeFont();

private:
    struct Face;
    explicit BadgeFont(std::unique_ptr<Face> face);
    std::unique_ptr<Face> face_;
};

}  // namespace tessaro::icon
