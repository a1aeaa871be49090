// Icon group entry choice, the one-image ICO wrapper, bitmap icons with their mask, PNG and the
// Lanczos3 resize against ImageMagick's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "icon/icon_resources.h"
#include "icon/lanczos.h"
#include "icon/png_codec.h"
#include "icon_test_support.h"

namespace tessaro::icon {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::pixel;
using test::Rgba;

// Appends the low 16 bits of v in little-endian order, low byte first; any higher bits are dropped
// by the casts.
void put16(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Appends v as four little-endian bytes, shifting by 0, 8, 16 and 24.
void put32(Bytes& out, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// One directory row of a group resource as the tests build it; width is written as both width and
// height.
struct GroupRow {
    std::uint8_t width;
    std::uint16_t bits;
    std::uint16_t id;
};

// Builds a group resource: a 6-byte header (0, 1, count) and then one 14-byte row for each entry
// in rows. The count is written apart from the rows, so a test can declare more or fewer entries
// than it supplies.
Bytes group_of(std::uint16_t count, std::initializer_list<GroupRow> rows) {
    Bytes out;
    put16(out, 0);
    put16(out, 1);
    put16(out, count);
    for (const GroupRow& row : rows) {
        // Height repeats the width; the colour count and reserved bytes are zero.
        out.insert(out.end(), {row.width, row.width, 0, 0});
        put16(out, 1);
        put16(out, row.bits);
        put32(out, 1234);
        put16(out, row.id);
    }
    return out;
}

// choose_group_entry ranks entries by width, with 0 read as 256, then by bit depth; a tie goes to
// the later entry, and malformed or empty groups give no entry.
TEST(IconGroupEntry, ChoosesLargestThenDeepestThenLater) {
    struct Case {
        const char* what;
        Bytes group;
        std::optional<std::uint16_t> chosen_id;
    };
    Bytes cut_short = group_of(3, {{32, 32, 1}, {48, 32, 2}, {0, 32, 3}});
    // 6 header bytes + 2 whole rows of 14 + 10 bytes of the third = 44, so only ids 1 and 2 are
    // read, and the 48-wide id 2 wins.
    cut_short.resize(6 + 14 * 2 + 10);  // the third (best) entry is not whole
    const Case cases[] = {
        {"width 0 means 256 and beats 255", group_of(2, {{0, 32, 1}, {255, 32, 2}}), 1},
        {"48-pixel 8-bit beats 32-pixel 32-bit", group_of(2, {{32, 32, 1}, {48, 8, 2}}), 2},
        {"equal entries: the later wins", group_of(2, {{0, 32, 1}, {0, 32, 2}}), 2},
        {"same width, shallower later entry loses", group_of(2, {{64, 32, 1}, {64, 8, 2}}), 1},
        {"one entry is used without comparison", group_of(1, {{16, 4, 9}}), 9},
        {"entries past the data are ignored", cut_short, 2},
        {"count larger than the entries present", group_of(5, {{16, 32, 1}, {24, 32, 2}}), 2},
        {"count 0", group_of(0, {{16, 32, 1}}), std::nullopt},
        {"shorter than one whole entry", [] { auto g = group_of(1, {{16, 32, 1}}); g.pop_back(); return g; }(),
         std::nullopt},
        {"shorter than the header", Bytes{0, 0, 1, 0, 1}, std::nullopt},
    };
    // ASSERT_EQ inside the loop stops the whole test at the first case whose presence differs; the
    // EXPECT for the id keeps going.
    for (const Case& c : cases) {
        auto entry = choose_group_entry(c.group);
        ASSERT_EQ(entry.has_value(), c.chosen_id.has_value()) << c.what;
        if (entry) {
            EXPECT_EQ(entry->icon_id(), *c.chosen_id) << c.what;
        }
    }
}

// The wrapper is a 6-byte ICO header for one image, then the group row as a 16-byte entry, then
// the resource bytes. The size field holds the resource's 3 bytes rather than the group's stated
// size, and the offset is 6 + 16 = 22.
TEST(IconGroupEntry, WrapperCopiesTheEntryAndPointsAtOffset22) {
    auto entry = choose_group_entry(group_of(1, {{48, 24, 7}}));
    ASSERT_TRUE(entry);
    entry->bytes[2] = 16;  // colour count, copied unchanged
    Bytes resource{0xAA, 0xBB, 0xCC};
    Bytes wrapped = wrap_icon_resource(*entry, resource);
    Bytes expected{0, 0, 1, 0, 1, 0, 48, 48, 16, 0, 1, 0, 24, 0, 3, 0, 0, 0, 22, 0, 0, 0, 0xAA, 0xBB, 0xCC};
    EXPECT_EQ(wrapped, expected);
}

// A bitmap as an icon resource holds it: 40-byte header, palette, rows bottom-up, AND mask.
struct Dib {
    std::int32_t width;
    std::int32_t height;  // of the picture; the header stores twice this (negative: top-down)
    // Depths used below are 1, 4, 8, 24 and 32; the refusal test shows that 16 is rejected.
    std::uint16_t bits;
    std::vector<std::array<std::uint8_t, 3>> palette;  // RGB
    std::vector<Bytes> rows;       // colour rows as stored, top row first (padding added here)
    std::vector<Bytes> mask_rows;  // mask rows, top first; empty: no mask
    bool top_down = false;
};

// Writes the 40-byte BITMAPINFOHEADER: size, width, doubled height, planes 1, bits, then
// compression, image size, two resolutions, colours used and colours important. After it come a
// BGR0 palette, the colour rows and the mask rows, each row padded to a multiple of 4 bytes.
Bytes encode(const Dib& dib) {
    Bytes out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(dib.width));
    // The stored height covers the colour rows and the mask rows together, hence twice the picture
    // height; a negative value marks top-down order.
    put32(out, static_cast<std::uint32_t>(dib.top_down ? -2 * dib.height : 2 * dib.height));
    put16(out, 1);
    put16(out, dib.bits);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    // Colours used is the palette length, so a short palette (one entry at depth 8) can be
    // declared.
    put32(out, static_cast<std::uint32_t>(dib.palette.size()));
    put32(out, 0);
    for (auto [r, g, b] : dib.palette) out.insert(out.end(), {b, g, r, 0});
    auto append_rows = [&](const std::vector<Bytes>& rows) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Bottom-up order writes the last given row first. The row is copied so that padding
            // can be added without touching the case data.
            Bytes row = rows[dib.top_down ? i : rows.size() - 1 - i];
            while (row.size() % 4) row.push_back(0);
            out.insert(out.end(), row.begin(), row.end());
        }
    };
    append_rows(dib.rows);
    // The mask follows the colour rows; an empty mask_rows appends nothing.
    append_rows(dib.mask_rows);
    return out;
}

// Every bitmap case goes through the same 2-pixel, 32-bit group entry. The size checks below show
// that the decoded size comes from the resource, not from the entry.
Result<Image> decode_resource(const Bytes& resource) {
    auto entry = choose_group_entry(group_of(1, {{2, 32, 1}}));
    return decode_icon_resource(*entry, resource);
}

// Each mask row is one byte here, most significant bit first: 0x80 marks the first pixel and 0x20
// the third.
TEST(IconBitmap, DecodesDepthsWithTheirMask) {
    // Mask bit set: transparent. 0x40 = second pixel of the row.
    std::vector<Bytes> mask{{0x40}, {0x80}};
    // Expected colours come back in RGB order from BGR storage. In the no-alpha 32-bit case every
    // stored alpha is 0, so the mask decides: the top row's 0x40 clears pixel 2 and the bottom
    // row's 0x80 clears pixel 1, while the other pixels become 255.
    struct Case {
        const char* what;
        Dib dib;
        std::vector<Rgba> expected;  // row by row from the top
    } cases[] = {
        {"32-bit with alpha ignores the mask",
         {2, 2, 32, {}, {{1, 2, 3, 200, 4, 5, 6, 10}, {7, 8, 9, 0, 10, 11, 12, 255}}, mask},
         {{3, 2, 1, 200}, {6, 5, 4, 10}, {9, 8, 7, 0}, {12, 11, 10, 255}}},
        {"32-bit without any alpha takes the mask",
         {2, 2, 32, {}, {{1, 2, 3, 0, 4, 5, 6, 0}, {7, 8, 9, 0, 10, 11, 12, 0}}, mask},
         {{3, 2, 1, 255}, {6, 5, 4, 0}, {9, 8, 7, 0}, {12, 11, 10, 255}}},
        {"24-bit rows are padded to four bytes",
         {3, 2, 24, {}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}}, {{0x20}, {0x00}}},
         {{3, 2, 1, 255}, {6, 5, 4, 255}, {9, 8, 7, 0}, {12, 11, 10, 255}, {15, 14, 13, 255}, {18, 17, 16, 255}}},
        {"8-bit palette",
         {2, 1, 8, {{10, 20, 30}, {40, 50, 60}}, {{1, 0}}, {{0x40}}},
         {{40, 50, 60, 255}, {10, 20, 30, 0}}},
        {"4-bit palette, high nibble first",
         {2, 1, 4, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {{0x21}}, {{0x00}}},
         {{3, 3, 3, 255}, {2, 2, 2, 255}}},
        {"1-bit, most significant bit first",
         {3, 1, 1, {{0, 0, 0}, {255, 255, 255}}, {{0xA0}}, {{0x20}}},
         {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 0}}},
        {"palette index past a short palette shows black",
         {1, 1, 8, {{9, 9, 9}}, {{5}}, {{0x00}}},
         {{0, 0, 0, 255}}},
        {"a missing mask leaves the picture opaque",
         {2, 1, 24, {}, {{1, 2, 3, 4, 5, 6}}, {}},
         {{3, 2, 1, 255}, {6, 5, 4, 255}}},
        {"top-down rows",
         {1, 2, 24, {}, {{1, 1, 1}, {2, 2, 2}}, {{0x00}, {0x80}}, true},
         {{1, 1, 1, 255}, {2, 2, 2, 0}}},
    };
    for (const Case& c : cases) {
        auto image = decode_resource(encode(c.dib));
        ASSERT_TRUE(image) << c.what << ": " << image.error();
        ASSERT_EQ(image->width, static_cast<std::uint32_t>(c.dib.width)) << c.what;
        ASSERT_EQ(image->height, static_cast<std::uint32_t>(c.dib.height)) << c.what;
        // Index i walks the expected pixels row by row: x = i % width, y = i / width.
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(pixel(*image, i % image->width, i / image->width), c.expected[i]) << c.what << ", pixel " << i;
    }
}

// Each damaged case changes one header field of a valid 2x2, 32-bit bitmap by byte offset: 0
// header size, 4–7 width, 8 stored height, 14 depth, 16 compression, 32–33 colours used.
TEST(IconBitmap, RefusesDamagedData) {
    Dib good{2, 2, 32, {}, {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}}, {{0}, {0}}};
    Bytes valid = encode(good);
    // Applies one change to a fresh copy of the valid bytes.
    auto with = [&](auto change) {
        Bytes bytes = valid;
        change(bytes);
        return bytes;
    };
    // Examples: 40 + 12 bytes leaves 12 of the 16 colour bytes needed; b[5] = 0x7F makes the width
    // 0x7F02; bytes 32–33 set colours used to 0x200 = 512 entries at depth 8; a stored height of 1
    // cannot be halved into whole picture and mask rows.
    const std::pair<const char*, Bytes> cases[] = {
        {"pixel rows cut short", Bytes(valid.begin(), valid.begin() + 40 + 12)},
        {"header cut short", Bytes(valid.begin(), valid.begin() + 30)},
        {"header size past the data", with([](Bytes& b) { b[0] = 0xFF; b[1] = 0xFF; })},
        {"width far too large", with([](Bytes& b) { b[5] = 0x7F; })},
        {"zero width", with([](Bytes& b) { b[4] = 0; })},
        {"height of one row only", with([](Bytes& b) { b[8] = 1; })},
        {"16-bit depth", with([](Bytes& b) { b[14] = 16; })},
        {"compressed", with([](Bytes& b) { b[16] = 1; })},
        {"palette larger than the depth allows", with([](Bytes& b) { b[14] = 8; b[32] = 0; b[33] = 2; })},
        {"fewer than 4 bytes", Bytes{1, 2, 3}},
    };
    for (const auto& [what, bytes] : cases) EXPECT_FALSE(decode_resource(bytes)) << what;
}

TEST(IconBitmap, IcoEntryPointingOutsideTheFileIsRefused) {
    // The file ends right after its header and single 16-byte entry (22 bytes), so the image data
    // the entry describes cannot lie inside it.
    Bytes ico{0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0, 100, 0, 0, 0, 22, 0, 0, 0};
    auto image = decode_ico(ico);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), "ICO image data lies outside the file");
}

TEST(IconPng, RoundTripsAndReportsTheCodecsMessage) {
    // A 3x2 picture with one pixel made opaque, so alpha is not uniform across the round trip.
    Image image = test::filled(3, 2, 10, 20, 30, 40);
    image.at(2, 1)[3] = 255;
    auto png = encode_png(image);
    ASSERT_TRUE(png);
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size());
    auto back = decode_png(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, image);
    // A PNG resource is decoded as PNG, not wrapped.
    auto via_resource = decode_resource(Bytes(bytes.begin(), bytes.end()));
    ASSERT_TRUE(via_resource);
    EXPECT_EQ(*via_resource, image);

    // Half of a valid PNG; the error keeps a fixed prefix ahead of the codec's own message.
    auto broken = decode_png(bytes.first(bytes.size() / 2));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("PNG decoding failed: ")) << broken.error();
}

// A chunk's length is the file's word only: one that claims more than the data holds is refused
// before the decoder reserves room for it (stb_image reserves an IDAT's whole declared length).
TEST(IconPng, AChunkRunningPastTheDataIsRefusedUnread) {
    Image image = test::filled(2, 2, 1, 2, 3, 255);
    auto png = encode_png(image);
    ASSERT_TRUE(png);
    // A whole valid encoding, used below to check that bytes after the end chunk are ignored.
    const Bytes good(png->begin(), png->end());
    // Signature and the 1 x 1 RGBA header chunk, as a found icon resource began.
    const Bytes head = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49,
                        0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06,
                        0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89};
    // Returns a copy of bytes with more appended; the captured head stays unchanged.
    auto with = [](Bytes bytes, std::initializer_list<std::uint8_t> more) {
        bytes.insert(bytes.end(), more);
        return bytes;
    };
    // Each case declares a length longer than the data that follows. For example, the tEXt chunk
    // claims 2 data bytes plus a 4-byte CRC, but only 2 + 3 bytes follow; the cut header has 3 of
    // its 8 bytes.
    const std::pair<const char*, Bytes> refused[] = {
        {"an IDAT of 0x7FFFFFFF bytes holding none", with(head, {0x7f, 0xff, 0xff, 0xff, 'I', 'D', 'A', 'T'})},
        {"an IDAT of 0xFFFFFFFF bytes", with(head, {0xff, 0xff, 0xff, 0xff, 'I', 'D', 'A', 'T', 0x78, 0x9c})},
        {"an ancillary chunk one byte too long", with(head, {0, 0, 0, 2, 't', 'E', 'X', 't', 'a', 'b', 0, 0, 0})},
        {"a chunk header cut short", with(head, {0, 0, 0})},
        {"the header chunk itself cut short", Bytes(head.begin(), head.end() - 2)},
    };
    for (const auto& [name, bytes] : refused) {
        auto r = decode_png(bytes);
        ASSERT_FALSE(r) << name;
        // Every truncation gives this exact message, not the codec's generic one.
        EXPECT_EQ(r.error(), "PNG decoding failed: a chunk runs past the end of the data") << name;
    }
    // Whole chunks still decode, whatever follows the end chunk.
    auto trailed = decode_png(with(good, {0xff, 0xff, 0xff}));
    ASSERT_TRUE(trailed) << trailed.error();
    EXPECT_EQ(*trailed, image);
}

// ImageMagick's `-filter Lanczos -resize WxH!` (see tests/fixtures/icons/README.md). Colours are
// compared premultiplied, since a nearly transparent pixel's colour carries no weight.
TEST(IconLanczos, MatchesImageMagick) {
    // Each reference fixture's own width and height are the target size. The cases cover
    // shrinking, odd sizes such as 13x7, and enlarging to 96x72.
    const std::pair<const char*, const char*> cases[] = {
        {"lanczos-alpha.png", "lanczos-alpha-16x12.png"},   {"lanczos-alpha.png", "lanczos-alpha-13x7.png"},
        {"lanczos-alpha.png", "lanczos-alpha-96x72.png"},   {"lanczos-opaque.png", "lanczos-opaque-64x40.png"},
        {"lanczos-opaque.png", "lanczos-opaque-5x4.png"},
    };
    for (const auto& [source_name, reference_name] : cases) {
        Image source = test::load_png(test::icon_fixture(source_name));
        Image reference = test::load_png(test::icon_fixture(reference_name));
        auto resized = resize_lanczos3(source, reference.width, reference.height);
        ASSERT_TRUE(resized);
        // worst collects the largest absolute difference over every pixel and channel, alpha
        // included.
        int worst = 0;
        for (std::uint32_t y = 0; y < reference.height; ++y) {
            for (std::uint32_t x = 0; x < reference.width; ++x) {
                const std::uint8_t* ours = resized->at(x, y);
                const std::uint8_t* theirs = reference.at(x, y);
                worst = std::max(worst, std::abs(ours[3] - theirs[3]));
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(ours[c] * ours[3] / 255 - theirs[c] * theirs[3] / 255));
            }
        }
        // A tolerance of 2 levels out of 255 is allowed for rounding differences.
        EXPECT_LE(worst, 2) << reference_name;
    }
}

// A resize to the same size returns an image equal to the input; a zero target side or an empty
// source gives an error.
TEST(IconLanczos, SameSizeIsACopyAndEmptySizesFail) {
    Image image = test::load_png(test::icon_fixture("lanczos-alpha.png"));
    auto same = resize_lanczos3(image, image.width, image.height);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, image);
    EXPECT_FALSE(resize_lanczos3(image, 0, 5));
    EXPECT_FALSE(resize_lanczos3(Image{}, 5, 5));
}

}  // namespace
}  // namespace tessaro::icon
