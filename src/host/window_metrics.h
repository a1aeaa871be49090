#pragma once
// Window sizes: the configuration gives the page's inner size, while a window is sized from
// the outside, so the frame the browser draws around the page has to be known or estimated.
#include <algorithm>
#include <cmath>
#include <optional>

namespace tessaro::host {

struct PixelSize {
    int width = 0, height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The outer size (physical pixels) that leaves `inner` logical pixels for the page at `dpi`.
inline PixelSize outer_for_inner(PixelSize inner, unsigned dpi, PixelSize frame) {
    auto scale = [dpi](int logical) { return static_cast<int>(std::lround(logical * (dpi ? dpi : 96) / 96.0)); };
    return {scale(inner.width) + frame.width, scale(inner.height) + frame.height};
}

// The frame around the page, from the window's outer size and the page's own measure of its
// viewport (CSS pixels times the device pixel ratio). Nothing for a measure that cannot be
// the page of this window (zero, negative, or larger than the window).
inline std::optional<PixelSize> frame_around_page(PixelSize outer, double css_width, double css_height,
                                                  double device_pixel_ratio) {
    if (!(css_width > 0 && css_height > 0 && device_pixel_ratio > 0)) return std::nullopt;
    if (!std::isfinite(css_width * device_pixel_ratio) || !std::isfinite(css_height * device_pixel_ratio))
        return std::nullopt;
    double page_w = std::round(css_width * device_pixel_ratio), page_h = std::round(css_height * device_pixel_ratio);
    if (page_w > outer.width || page_h > outer.height) return std::nullopt;
    return PixelSize{outer.width - static_cast<int>(page_w), outer.height - static_cast<int>(page_h)};
}

// The outer size a window must grow to so its page keeps at least `minimum` logical pixels;
// nothing when it is large enough.
inline std::optional<PixelSize> grow_to_minimum(PixelSize outer, PixelSize minimum, unsigned dpi, PixelSize frame) {
    PixelSize least = outer_for_inner(minimum, dpi, frame);
    if (outer.width >= least.width && outer.height >= least.height) return std::nullopt;
    return PixelSize{std::max(outer.width, least.width), std::max(outer.height, least.height)};
}

}  // namespace tessaro::host
