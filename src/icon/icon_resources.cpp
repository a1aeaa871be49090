/*
 * Reads the icon layouts of program resources and ICO files, all little-endian. choose_group_entry
 * picks one entry of an icon group. decode_icon_resource then decodes the matching resource
 * directly as PNG, or wraps it with wrap_icon_resource into a one-image ICO for decode_ico.
 * decode_ico locates the first image and hands it to the PNG decoder or to decode_icon_bitmap. The
 * bitmap decoder checks the header, palette and row sizes against the data length before reading,
 * then fills an RGBA Image from the top row down and applies the AND mask.
 */
#include "icon/icon_resources.h"

#include <algorithm>
#include <cstring>

#include "icon/png_codec.h"

namespace tessaro::icon {
namespace {

// Callers in this file check the length before each read, so at+1 (or at+3 below) always lies
// inside b.
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// Writers append the low byte first, matching the readers, so put_u32(out, 22) appends 22, 0, 0,
// 0.
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

constexpr std::size_t kIcoHeaderSize = 6;
constexpr std::size_t kIcoEntrySize = 16;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

}  // namespace

std::optional<GroupIconEntry> choose_group_entry(std::span<const std::uint8_t> group) {
    if (group.size() < kGroupHeaderSize) return std::nullopt;
    std::uint16_t count = u16_at(group, 4);
    // The first entry must be whole; later ones are read only while they fit, so a count larger
    // than the data holds is cut short rather than trusted.
    if (count == 0 || group.size() < kGroupHeaderSize + kGroupEntrySize) return std::nullopt;
    auto entry_at = [&](std::size_t i) {
        GroupIconEntry entry;
        std::memcpy(entry.bytes.data(), group.data() + kGroupHeaderSize + kGroupEntrySize * i, kGroupEntrySize);
        return entry;
    };
    GroupIconEntry best = entry_at(0);
    for (std::size_t i = 1; i < count; ++i) {
        if (kGroupHeaderSize + kGroupEntrySize * (i + 1) > group.size()) break;
        GroupIconEntry candidate = entry_at(i);
        // Width ranks first, so a 256 entry (stored as 0) beats a 48 one whatever the depths; at
        // equal width, >= lets a later entry of the same depth replace the earlier one.
        if (candidate.width() > best.width() ||
            (candidate.width() == best.width() && candidate.bit_count() >= best.bit_count()))
            best = candidate;
    }
    return best;
}

std::vector<std::uint8_t> wrap_icon_resource(const GroupIconEntry& entry, std::span<const std::uint8_t> resource) {
    std::vector<std::uint8_t> out;
    // 22 is the 6-byte ICO header plus one 16-byte directory entry, so the resource starts at
    // offset 22, the value written as the entry's offset below.
    out.reserve(22 + resource.size());
    // Reserved 0, type 1 (icon), one image.
    put_u16(out, 0);
    put_u16(out, 1);
    put_u16(out, 1);
    // The first 8 bytes carry the same fields in both layouts; the group's size and icon id are
    // replaced by the resource size and offset.
    out.insert(out.end(), entry.bytes.begin(), entry.bytes.begin() + 8);
    put_u32(out, static_cast<std::uint32_t>(resource.size()));
    put_u32(out, 22);
    out.insert(out.end(), resource.begin(), resource.end());
    return out;
}

Result<Image> decode_ico(std::span<const std::uint8_t> bytes) {
    // Only the header and the first directory entry are read, so those 22 bytes are all that is
    // required.
    if (bytes.size() < kIcoHeaderSize + kIcoEntrySize) return fail("ICO data too short");
    if (u16_at(bytes, 0) != 0 || u16_at(bytes, 2) != 1) return fail("not an ICO file");
    if (u16_at(bytes, 4) == 0) return fail("ICO file holds no image");
    // offset is tested first, so bytes.size() - offset cannot wrap: in a 100-byte file, offset 90
    // with size 20 fails because 20 > 10.
    std::uint64_t size = u32_at(bytes, kIcoHeaderSize + 8);
    std::uint64_t offset = u32_at(bytes, kIcoHeaderSize + 12);
    if (offset > bytes.size() || size > bytes.size() - offset) return fail("ICO image data lies outside the file");
    auto data = bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    if (has_png_signature(data)) return decode_png(data);
    return decode_icon_bitmap(data);
}

Result<Image> decode_icon_bitmap(std::span<const std::uint8_t> dib) {
    if (dib.size() < 40) return fail("icon bitmap header too short");
    std::uint32_t header_size = u32_at(dib, 0);
    // A longer header is accepted; every field read here lies in its first 40 bytes, and the
    // palette starts after the whole header.
    if (header_size < 40 || header_size > dib.size()) return fail("icon bitmap header has a bad size");
    auto raw_width = static_cast<std::int32_t>(u32_at(dib, 4));
    auto raw_height = static_cast<std::int32_t>(u32_at(dib, 8));
    std::uint16_t bits = u16_at(dib, 14);
    std::uint32_t compression = u32_at(dib, 16);
    std::uint32_t colours_used = u32_at(dib, 32);

    // INT32_MIN is refused because negating it overflows.
    if (raw_width <= 0 || raw_height == 0 || raw_height == INT32_MIN) return fail("icon bitmap has a bad size");
    bool top_down = raw_height < 0;
    std::uint32_t width = static_cast<std::uint32_t>(raw_width);
    // The stored height counts colour rows and mask rows together: a height field of -64 gives a
    // top-down picture 32 rows high. A field of 1 or -1 halves to 0 and is refused next.
    std::uint32_t height = static_cast<std::uint32_t>(top_down ? -raw_height : raw_height) / 2;
    if (height == 0) return fail("icon bitmap has a bad size");
    if (width > kMaxIconBitmapSide || height > kMaxIconBitmapSide) return fail("icon bitmap too large");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return fail("icon bitmap depth " + std::to_string(bits) + " is not supported");
    if (!(compression == kBiRgb || (compression == kBiBitfields && bits == 32)))
        return fail("compressed icon bitmaps are not supported");

    std::size_t offset = header_size;
    // The three 4-byte masks after a 40-byte header are skipped, not read, so 32-bit pixels are
    // taken in blue, green, red, alpha order.
    if (compression == kBiBitfields && header_size == 40) offset += 12;  // the masks follow a short header
    std::vector<std::array<std::uint8_t, 3>> palette;
    if (bits <= 8) {
        std::uint32_t max_colours = 1u << bits;
        // colours_used 0 means the full palette for the depth: 256 entries for 8 bits, 16 for 4, 2
        // for 1.
        std::uint32_t colours = colours_used == 0 ? max_colours : colours_used;
        if (colours > max_colours) return fail("icon bitmap palette too large");
        if (offset + std::size_t{colours} * 4 > dib.size()) return fail("icon bitmap palette is cut short");
        for (std::uint32_t i = 0; i < colours; ++i) {
            const std::uint8_t* entry = dib.data() + offset + i * 4;
            // Entries are stored blue, green, red, reserved and kept as red, green, blue.
            palette.push_back({entry[2], entry[1], entry[0]});
        }
        offset += std::size_t{colours} * 4;
    }
    if (offset > dib.size()) return fail("icon bitmap is cut short");

    // Rows are padded to 4 bytes: a 24-bit row 10 pixels wide holds 30 bytes and takes 32.
    std::size_t stride = ((std::size_t{width} * bits + 31) / 32) * 4;
    std::size_t mask_stride = ((std::size_t{width} + 31) / 32) * 4;
    if (stride * height > dib.size() - offset) return fail("icon bitmap pixel data is cut short");
    std::size_t mask_offset = offset + stride * height;
    // A short mask is not an error; without it every pixel the mask would decide stays opaque.
    bool has_mask = mask_stride * height <= dib.size() - mask_offset;

    // Rows are stored bottom-up unless the height was negative: with height 32, output row 0 reads
    // stored row 31.
    auto row_of = [&](std::uint32_t y) { return top_down ? y : height - 1 - y; };
    Image image = Image::blank(width, height);
    bool any_alpha = false;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = dib.data() + offset + stride * row_of(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* px = image.at(x, y);
            if (bits >= 24) {
                const std::uint8_t* p = row + std::size_t{x} * (bits / 8);
                px[0] = p[2];
                px[1] = p[1];
                px[2] = p[0];
                px[3] = bits == 32 ? p[3] : 255;
                any_alpha = any_alpha || (bits == 32 && p[3] != 0);
            } else {
                std::size_t bit = std::size_t{x} * bits;
                // Pixels fill each byte from the high bits: at 4 bits, x=3 is bit 12, so byte 1
                // shifted right by 8-4-4=0, giving its low nibble.
                unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // An index past a short palette shows black, as the system draws it.
                std::array<std::uint8_t, 3> colour = index < palette.size() ? palette[index] : std::array<std::uint8_t, 3>{};
                px[0] = colour[0];
                px[1] = colour[1];
                px[2] = colour[2];
                px[3] = 255;
            }
        }
    }

    // A 32-bit picture with any alpha carries its own transparency; otherwise the mask decides
    // (a set bit is a transparent pixel). A missing mask leaves the picture opaque.
    bool use_mask = bits < 32 || !any_alpha;
    // This pass overwrites every alpha set above, so palette and 24-bit pictures take their
    // transparency only from the mask.
    if (use_mask) {
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint8_t* mask_row = has_mask ? dib.data() + mask_offset + mask_stride * row_of(y) : nullptr;
            for (std::uint32_t x = 0; x < width; ++x) {
                bool transparent = mask_row && ((mask_row[x / 8] >> (7 - x % 8)) & 1);
                image.at(x, y)[3] = transparent ? 0 : 255;
            }
        }
    }
    return image;
}

Result<Image> decode_icon_resource(const GroupIconEntry& entry, std::span<const std::uint8_t> resource) {
    // The group entry is needed only to build the ICO header for a bitmap resource.
    if (has_png_signature(resource)) return decode_png(resource, kMaxBaseSide);
    auto wrapped = wrap_icon_resource(entry, resource);
    return decode_ico(wrapped);
}

}  // namespace tessaro::icon
