#pragma once
// WeChat's picture fitted into a square: trimmed of its transparent margin, resized to fill the
// square on its longer side and centred.
#include <cstdint>
#include <optional>

#include "core/result.h"
#include "icon/image.h"

namespace tessaro::icon {

struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelRect&) const = default;
};

// The smallest rectangle holding every pixel with alpha above 8; the whole image when none has.
PixelRect visible_bounds(const Image& image);

// The resized size of a cw-by-ch area fitted into size-by-size: s = min(S/cw, S/ch), each side
// rounded to the nearest integer and kept within 1..S.
struct FitSize {
    std::uint32_t width;
    std::uint32_t height;
};
FitSize fit_size(std::uint32_t cw, std::uint32_t ch, std::uint32_t size);

// Trim, fit and centre on a transparent size-by-size canvas.
Result<Image> fit_base_image(const Image& decoded, std::uint32_t size);

}  // namespace tessaro::icon
