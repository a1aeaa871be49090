#pragma once
// PNG in and out. Input is untrusted: the decoder checks every size and offset and refuses
// pictures larger than kMaxPngSide on a side.
#include <cstdint>
#include <span>
#include <string>

#include "core/result.h"
#include "icon/image.h"

namespace tessaro::icon {

inline constexpr std::uint32_t kMaxPngSide = 4096;
// WeChat's pictures are at most 256 pixels on a side; a larger base picture is refused before it is
// decoded, so a preview never holds more than a few hundred kilobytes of it.
inline constexpr std::uint32_t kMaxBaseSide = 256;

// Any PNG colour type and depth, converted to 8-bit RGBA. The error is the codec's message. A
// picture wider or taller than max_side is refused from its header, before anything is decoded.
Result<Image> decode_png(std::span<const std::uint8_t> bytes, std::uint32_t max_side = kMaxPngSide);
// 8-bit RGBA with the encoder's default settings.
Result<std::string> encode_png(const Image& image);

bool has_png_signature(std::span<const std::uint8_t> bytes);

}  // namespace tessaro::icon
