#pragma once
// Resizing with the Lanczos3 filter (sinc windowed by sinc, three lobes), separable, the filter
// widened by the reduction factor when shrinking. Colours are weighted by alpha, so the colour
// of transparent pixels never bleeds into the edges.
#include <cstdint>

#include "core/result.h"
#include "icon/image.h"

namespace tessaro::icon {

// Fails only for an empty source or target size.
Result<Image> resize_lanczos3(const Image& source, std::uint32_t width, std::uint32_t height);
// The same from a rectangle read in place into a rectangle written in place; only a band of float
// rows is held meanwhile.
Status resize_lanczos3_into(const ImageView& source, const ImageSpan& target);

}  // namespace tessaro::icon
