/*
 * Fits a decoded picture into a square. visible_bounds finds the rectangle of pixels with alpha
 * above 8. fit_size scales that rectangle so its longer side fills the square. fit_base_image then
 * resamples the trimmed rectangle with Lanczos-3 straight into a centred window of a blank canvas.
 */
#include "icon/base_fit.h"

#include <algorithm>
#include <cmath>

#include "icon/lanczos.h"

namespace tessaro::icon {

PixelRect visible_bounds(const Image& image) {
    std::uint32_t min_x = image.width, min_y = image.height, max_x = 0, max_y = 0;
    bool any = false;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            if (image.at(x, y)[3] <= 8) continue;
            any = true;
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
        }
    }
    // Keeping the whole area means fit_size never divides by a zero side.
    if (!any) return {0, 0, image.width, image.height};
    return {min_x, min_y, max_x - min_x + 1, max_y - min_y + 1};
}

FitSize fit_size(std::uint32_t cw, std::uint32_t ch, std::uint32_t size) {
    float s_float = static_cast<float>(size);
    float s = std::min(s_float / static_cast<float>(cw), s_float / static_cast<float>(ch));
    auto side = [&](float value) {
        long long rounded = std::llround(value);
        return static_cast<std::uint32_t>(std::clamp<long long>(rounded, 1, size));
    };
    // A 200-by-100 rectangle in a 256 square has s = 1.28, which gives 256 by 128.
    return {side(static_cast<float>(cw) * s), side(s * static_cast<float>(ch))};
}

Result<Image> fit_base_image(const Image& decoded, std::uint32_t size) {
    if (size == 0 || decoded.width == 0 || decoded.height == 0) return fail("cannot fit an empty image");
    PixelRect bounds = visible_bounds(decoded);
    FitSize fitted = fit_size(bounds.width, bounds.height, size);
    // Straight from the trimmed rectangle of the decoded picture onto the canvas: no copy of either.
    Image canvas = Image::blank(size, size);
    // Integer halving centres the window, so the 256-by-128 fit sits at x 0, y 64.
    auto target = ImageSpan::of(canvas).crop((size - fitted.width) / 2, (size - fitted.height) / 2, fitted.width,
                                             fitted.height);
    auto source = ImageView::of(decoded).crop(bounds.x, bounds.y, bounds.width, bounds.height);
    if (auto done = resize_lanczos3_into(source, target); !done) return fail(std::move(done.error()));
    return canvas;
}

}  // namespace tessaro::icon
