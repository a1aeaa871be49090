#include "icon/badge_font.h"

#include <map>
#include <mutex>
#include <string>

#include "icon/icon_platform.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include "icon/stb_warnings_off.h"
#include <stb/stb_truetype.h>
#include "icon/stb_warnings_on.h"

namespace tessaro::icon {

namespace {

using FontBytes = std::shared_ptr<const std::string>;

// Font files are large (a Chinese font is 5 to 20 MB) and several renderings run at once, so
// each file's bytes are read once per last-write time and shared, read-only. The lock is held
// only for a lookup or a store, never while reading.
class FontFileCache {
public:
    FontBytes read(const fs::Path& path) {
        auto time = file_write_time(path);
        if (!time) return nullptr;
        {
            std::lock_guard lock(mutex_);
            auto found = files_.find(path.native());
            if (found != files_.end() && found->second.first == *time) return found->second.second;
        }
        auto bytes = fs::read_all(path);
        if (!bytes) return nullptr;
        auto shared = std::make_shared<const std::string>(std::move(*bytes));
        std::lock_guard lock(mutex_);
        files_.insert_or_assign(path.native(), std::pair{*time, shared});
        return shared;
    }

private:
    std::mutex mutex_;
    std::map<fs::Path::string_type, std::pair<std::int64_t, FontBytes>> files_;
};

FontFileCache& font_file_cache() {
    static FontFileCache cache;
    return cache;
}

}  // namespace

struct BadgeFont::Face {
    FontBytes bytes;  // the font file; info points into it
    stbtt_fontinfo info{};
};

BadgeFont::BadgeFont(std::unique_ptr<Face> face) : face_(std::move(face)) {}
BadgeFont::BadgeFont(BadgeFont&&) noexcept = default;
BadgeFont& BadgeFont::operator=(BadgeFont&&) noexcept = default;
BadgeFont::~BadgeFont() = default;

std::optional<BadgeFont> BadgeFont::load(std::span<const fs::Path> candidates) {
    for (const fs::Path& path : candidates) {
        FontBytes bytes = font_file_cache().read(path);
        // Too short for a font's table directory: the parser would read past the data.
        if (!bytes || bytes->size() < 12) continue;
        auto face = std::make_unique<Face>();
        face->bytes = std::move(bytes);
        const auto* data = reinterpret_cast<const unsigned char*>(face->bytes->data());
        int offset = stbtt_GetFontOffsetForIndex(data, 0);
        if (offset < 0 || static_cast<std::size_t>(offset) >= face->bytes->size()) continue;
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
