#pragma once
// The icon layouts a program file and an ICO file use (little-endian): choosing an entry of
// an icon group, wrapping a bare icon resource as a one-image ICO, and decoding ICO files.
// All input is untrusted: every size and offset is checked before it is read.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"
#include "icon/image.h"

namespace tessaro::icon {

inline constexpr std::size_t kGroupHeaderSize = 6;
inline constexpr std::size_t kGroupEntrySize = 14;

struct GroupIconEntry {
    std::array<std::uint8_t, kGroupEntrySize> bytes{};  // the entry as stored

    // Width byte 0 stands for 256.
    unsigned width() const { return bytes[0] == 0 ? 256u : bytes[0]; }
    std::uint16_t bit_count() const { return static_cast<std::uint16_t>(bytes[6] | (bytes[7] << 8)); }
    // The integer name of the icon resource holding the picture.
    std::uint16_t icon_id() const { return static_cast<std::uint16_t>(bytes[12] | (bytes[13] << 8)); }
};

// The largest picture, then the deepest, the later entry winning ties. Nothing when the group
// is shorter than one whole entry or counts none; entries past the end of the data are ignored.
std::optional<GroupIconEntry> choose_group_entry(std::span<const std::uint8_t> group);

// A one-image ICO file around a bitmap icon resource: a 22-byte header whose entry copies the
// group entry's first 8 bytes, then the resource.
std::vector<std::uint8_t> wrap_icon_resource(const GroupIconEntry& entry, std::span<const std::uint8_t> resource);

// The first picture of an ICO file: PNG, or a bitmap (1, 4, 8, 24 or 32 bits) with its mask.
Result<Image> decode_ico(std::span<const std::uint8_t> bytes);

// A bitmap as an icon stores it: header, palette, colour rows, then the 1-bit AND mask, the
// header's height counting both. Bitmaps larger than kMaxIconBitmapSide are refused.
inline constexpr std::uint32_t kMaxIconBitmapSide = 1024;
Result<Image> decode_icon_bitmap(std::span<const std::uint8_t> dib);

// An icon resource as a picture: PNG when it starts with PNG's signature, else the bitmap
// wrapped as a one-image ICO.
Result<Image> decode_icon_resource(const GroupIconEntry& entry, std::span<const std::uint8_t> resource);

}  // namespace tessaro::icon
