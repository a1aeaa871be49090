#include "icon/badge_font.h"

#include "core/mapped_file.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include "icon/stb_warnings_off.h"
#include <stb/stb_truetype.h>
#include "icon/stb_warnings_on.h"

namespace tessaro::icon {

// Font files are large (a Chinese font is 5 to 20 MB) and several renderings run at once, so the
// file is mapped rather than read: each rendering opens it anew, as cheaply as a cache would, and
// only the pages of the glyphs it draws are ever brought in, shared with every other rendering.
struct BadgeFont::Face {
    fs::MappedFile file;  // info points into it
    stbtt_fontinfo info{};
};

BadgeFont::BadgeFont(std::unique_ptr<Face> face) : face_(std::move(face)) {}
BadgeFont::BadgeFont(BadgeFont&&) noexcept = default;
BadgeFont& BadgeFont::operator=(BadgeFont&&) noexcept = default;
BadgeFont::~BadgeFont() = default;

std::optional<BadgeFont> BadgeFont::load(std::span<const fs::Path> candidates) {
    for (const fs::Path& path : candidates) {
        auto file = fs::MappedFile::open(path);
        // Too short for a font's table directory: the parser would read past the data.
        if (!file || file->bytes().size() < 12) continue;
        auto face = std::make_unique<Face>(std::move(*file));
        const unsigned char* data = face->file.bytes().data();
        int offset = stbtt_GetFontOffsetForIndex(data, 0);
        if (offset < 0 || static_cast<std::size_t>(offset) >= face->file.bytes().size()) continue;
        if (!stbtt_InitFont(&face->info, data, offset)) continue;
        return BadgeFont(std::move(face));
    }
    return std::nullopt;
}

std::optional<GlyphBitmap> BadgeFont::outline(char32_t c, float pixel_height) const {
    const stbtt_fontinfo* info = &face_->info;
    int glyph = stbtt_FindGlyphIndex(info, static_cast<int>(c));
    if (stbtt_IsGlyphEmpty(info, glyph)) return std::nullopt;
    float scale = stbtt_ScaleForPixelHeight(info, pixel_height);
    GlyphBitmap bitmap;
    stbtt_GetGlyphBitmapBox(info, glyph, scale, scale, &bitmap.min_x, &bitmap.min_y, &bitmap.max_x, &bitmap.max_y);
    int width = bitmap.max_x - bitmap.min_x;
    int height = bitmap.max_y - bitmap.min_y;
    if (width <= 0 || height <= 0) return bitmap;
    std::vector<unsigned char> raw(static_cast<std::size_t>(width) * height);
    stbtt_MakeGlyphBitmap(info, raw.data(), width, height, width, scale, scale, glyph);
    bitmap.coverage.reserve(raw.size());
    for (unsigned char value : raw) bitmap.coverage.push_back(value / 255.0f);
    return bitmap;
}

}  // namespace tessaro::icon
