// Badge rendering: geometry, text colour, coverage and blending, fitting the base picture, the
// label rules, the text layout and the fitted-picture cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>

#include "icon/badge_font.h"
#include "icon/badge_label.h"
#include "icon/badge_paint.h"
#include "icon/base_fit.h"
#include "icon/icon_platform.h"
#include "icon/icon_render.h"
#include "icon_test_support.h"
#include "test_env.h"

namespace tessaro::icon {
namespace {

using test::pixel;
using test::Rgba;

// The expected numbers are ratios of the 256 size: centre 0.78 × 256 = 199.68, radius 0.15 × 256 =
// 38.4 and border 1.12 × 38.4 = 43.008. One row is 1.3 × 38.4 = 49.92 with no gap; two rows are
// about 0.62 of that, 30.95, with a 2-pixel gap.
TEST(IconBadge, GeometryAt256) {
    BadgeGeometry g = badge_geometry(256);
    EXPECT_FLOAT_EQ(g.centre, 199.68f);
    EXPECT_FLOAT_EQ(g.radius, 38.4f);
    EXPECT_FLOAT_EQ(g.border_radius, 43.008f);
    TextRowMetrics one = text_row_metrics(g, 1);
    EXPECT_FLOAT_EQ(one.pixel_height, 49.92f);
    EXPECT_EQ(one.gap, 0.0f);
    TextRowMetrics two = text_row_metrics(g, 2);
    EXPECT_NEAR(two.pixel_height, 30.95f, 0.01f);
    EXPECT_NEAR(two.gap, 2.0f, 0.01f);
}

TEST(IconBadge, TextColourFollowsLumaInSinglePrecision) {
    constexpr Rgb dark{0x1F, 0x29, 0x37};
    constexpr Rgb white{255, 255, 255};
    EXPECT_NEAR(badge_luma({0xFF, 0xFF, 0x00}), 225.93f, 0.01f);
    EXPECT_EQ(badge_text_colour({0xFF, 0xFF, 0x00}), dark);
    EXPECT_LT(badge_luma({0xBA, 0xBA, 0xBA}), 186.0f);  // 185.99998, not above 186
    EXPECT_EQ(badge_text_colour({0xBA, 0xBA, 0xBA}), white);
    EXPECT_EQ(badge_text_colour({0xBB, 0xBB, 0xBB}), dark);
    for (const PresetColor& preset : preset_colors) EXPECT_EQ(badge_text_colour(preset.rgb), white) << preset.key;
}

// Coverage acts as the source's alpha over the destination. Onto alpha 0 the colour is kept and
// alpha becomes 0.5 × 255 = 127.5, rounded to 128. Over opaque white, black at 0.25 leaves 255 ×
// 0.75 = 191.25, so 191.
TEST(IconBadge, BlendsCoverageOverTheDestination) {
    struct Case {
        const char* what;
        Rgba destination;
        Rgb source;
        float coverage;
        Rgba expected;
    } cases[] = {
        {"onto transparency the colour is kept whole", {9, 9, 9, 0}, {200, 100, 50}, 0.5f, {200, 100, 50, 128}},
        {"onto opaque white", {255, 255, 255, 255}, {0, 0, 0}, 0.25f, {191, 191, 191, 255}},
        // alpha_d = 100/255, alpha_o = 0.75 alpha_d + 0.25: red 75 / 0.5441 = 137.8, blue 63.75 / 0.5441 = 117.2
        {"onto partial alpha", {255, 0, 0, 100}, {0, 0, 255}, 0.25f, {138, 0, 117, 139}},
        {"full coverage replaces", {1, 2, 3, 4}, {7, 8, 9}, 1.0f, {7, 8, 9, 255}},
    };
    for (const Case& c : cases) {
        Image image = test::filled(1, 1, c.destination.r, c.destination.g, c.destination.b, c.destination.a);
        blend_glyph_pixel(image, 0, 0, c.source, c.coverage);
        EXPECT_EQ(pixel(image, 0, 0), c.expected) << c.what;
    }
    // Coordinates outside the 2×2 image on any side, and zero coverage, must leave every byte as
    // it was.
    Image image = test::filled(2, 2, 1, 2, 3, 4);
    Image before = image;
    for (auto [x, y, coverage] : {std::tuple{-1, 0, 1.0f}, {0, -1, 1.0f}, {2, 0, 1.0f}, {0, 2, 1.0f}, {0, 0, 0.0f}})
        blend_glyph_pixel(image, x, y, {255, 255, 255}, coverage);
    EXPECT_EQ(image, before);
}

// The expected alphas match coverage r + 0.5 − d clamped to 0..1, with d measured from the pixel
// centre (x + 0.5, y + 0.5). At (6,5), d = √2.5 = 1.58, so 2.5 − 1.58 = 0.919 and 0.919 × 255 ≈
// 234. At (7,5), d = √6.5 = 2.55 gives nothing.
TEST(IconBadge, CircleCoverageFromThePixelCentreDistance) {
    Image image = Image::blank(10, 10);
    fill_circle(image, 5.0f, 5.0f, 2.0f, {10, 20, 30});
    EXPECT_EQ(pixel(image, 5, 5), (Rgba{10, 20, 30, 255}));  // d = 0.71
    EXPECT_EQ(pixel(image, 6, 5).a, 234);                     // d = 1.58: coverage 0.919
    EXPECT_EQ(pixel(image, 7, 5).a, 0);                       // d = 2.55: nothing
    // Discs reaching past every edge are clipped.
    Image small = Image::blank(3, 3);
    // A radius of 10 in a 3×3 image covers every pixel fully and writes nothing out of bounds.
    fill_circle(small, 1.5f, 1.5f, 10.0f, {1, 2, 3});
    for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(pixel(small, i % 3, i / 3), (Rgba{1, 2, 3, 255}));
}

// With no loadable font the badge is a colour disc inside a white ring. Pixel (199,239) has its
// centre 39.8 from the badge centre, inside the ring; (199,244) is 44.3 away, past 43.008 + 0.5.
// The warning text is checked only in non-Windows builds.
TEST(IconBadge, DiscsWithoutAFontAndTheWarning) {
    Image image = Image::blank(256, 256);
    const std::vector<fs::Path> no_fonts{fs::from_utf8("/nonexistent/msyhbd.ttc")};
#ifndef _WIN32
    testing::internal::CaptureStderr();
#endif
    paint_badge(image, "工作", {0x3B, 0x82, 0xF6}, no_fonts);
#ifndef _WIN32
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[图标] 字体加载失败，只画彩色圆点：系统里找不到可用的中文字体\n");
#endif
    EXPECT_EQ(pixel(image, 199, 199), (Rgba{0x3B, 0x82, 0xF6, 255}));
    EXPECT_EQ(pixel(image, 199, 239), (Rgba{255, 255, 255, 255}));  // between r = 38.4 and 43.008
    EXPECT_EQ(pixel(image, 199, 244).a, 0);
    EXPECT_EQ(pixel(image, 150, 150).a, 0);
}

// Only alpha above 8 counts as visible. PixelRect is x, y, width, height, so pixels (5,5) and
// (6,7) give 5, 5, 2, 3. An image with nothing visible yields its whole area.
TEST(IconFit, TrimsAtAlphaAboveEight) {
    Image image = Image::blank(10, 10);
    image.at(5, 5)[3] = 255;
    image.at(6, 7)[3] = 255;
    image.at(0, 0)[3] = 8;
    EXPECT_EQ(visible_bounds(image), (PixelRect{5, 5, 2, 3}));
    image.at(0, 0)[3] = 9;
    EXPECT_EQ(visible_bounds(image), (PixelRect{0, 0, 7, 8}));
    EXPECT_EQ(visible_bounds(test::filled(4, 3, 0, 0, 0, 8)), (PixelRect{0, 0, 4, 3}));
}

// The 200×100 opaque area at (50,30) is trimmed out, scaled by 256/200 to 256×128 and centred
// vertically. Rows 64 to 191 are filled, and rows 63 and 192 are empty.
TEST(IconFit, WideAreaFillsTheWidthAndIsCentred) {
    Image base = Image::blank(300, 200);
    for (std::uint32_t y = 30; y < 130; ++y)
        for (std::uint32_t x = 50; x < 250; ++x) std::copy_n(std::array<std::uint8_t, 4>{10, 200, 90, 255}.data(), 4, base.at(x, y));
    FitSize size = fit_size(200, 100, 256);
    EXPECT_EQ(size.width, 256u);
    EXPECT_EQ(size.height, 128u);
    auto fitted = fit_base_image(base, 256);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(pixel(*fitted, 0, 64), (Rgba{10, 200, 90, 255}));
    EXPECT_EQ(pixel(*fitted, 255, 191), (Rgba{10, 200, 90, 255}));
    EXPECT_EQ(pixel(*fitted, 0, 63).a, 0);
    EXPECT_EQ(pixel(*fitted, 128, 192).a, 0);
    // Sides round and stay within 1..S.
    EXPECT_EQ(fit_size(1000, 1, 48).height, 1u);
    EXPECT_EQ(fit_size(3, 3, 48).width, 48u);
}

// The label's visible characters come first, at most two, with white space and control characters
// dropped anywhere. If none remain, one character of the name is used; if that is empty too, 微.
// Control characters here include C0, DEL and U+0080 to U+009F.
TEST(IconLabel, EffectiveLabelAndVisibleCharacters) {
    struct Case {
        const char* label;
        const char* name;
        const char* expected;
    } cases[] = {
        {"  A B C ", "名字", "AB"},
        {"", "  工作号", "工"},
        {"   ", "", "微"},
        {"\x01\x1F\x7F\xC2\x80\xC2\x9F", "店铺号", "店"},  // control characters only
        {"\t \xE3\x80\x80xy", "n", "xy"},                    // tab, space, U+3000
        {"工作号", "n", "工作"},
        {"", "\xE3\x80\x80\xE2\x80\xA8", "微"},  // a name of white space only
    };
    for (const Case& c : cases) EXPECT_EQ(effective_badge_label(c.label, c.name), c.expected) << c.label;
    // take_visible_chars skips white space, returns fewer characters when the text is short, and
    // returns nothing for a count of 0.
    EXPECT_EQ(take_visible_chars("\t \xE3\x80\x80" "ab cd", 2), "ab");
    EXPECT_EQ(take_visible_chars("a", 2), "a");
    EXPECT_EQ(take_visible_chars("abc", 0), "");
}

// Pixels inside the colour disc that are not the disc's colour: the drawn text.
struct TextBox {
    // The starting extremes leave max_x at -1 when no pixel is found, which the tests check before
    // using a box.
    int min_x = 1 << 30, min_y = 1 << 30, max_x = -1, max_y = -1;
    int height() const { return max_y - min_y + 1; }
    // The +1 turns pixel indices into edges: a box from 190 to 209 centres at 200.
    float centre_x() const { return (min_x + max_x + 1) / 2.0f; }
    float centre_y() const { return (min_y + max_y + 1) / 2.0f; }
};
// Columns from first_x up to (not including) last_x only, when given.
TextBox text_box(const Image& image, Rgb disc, std::uint32_t first_x = 0, std::uint32_t last_x = UINT32_MAX) {
    BadgeGeometry g = badge_geometry(image.width);
    TextBox box;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        // last_x is clamped to the width, so the default scans every column.
        for (std::uint32_t x = first_x; x < std::min(last_x, image.width); ++x) {
            float dx = x + 0.5f - g.centre, dy = y + 0.5f - g.centre;
            // Only pixels whose centre lies at least one pixel inside the disc's radius are
            // examined, keeping the antialiased rim and the border out of the box.
            if (dx * dx + dy * dy > (g.radius - 1) * (g.radius - 1)) continue;
            // Any pixel that is not exactly the disc colour at full alpha is counted as text.
            if (pixel(image, x, y) == Rgba{disc.r, disc.g, disc.b, 255}) continue;
            box.min_x = std::min<int>(box.min_x, x);
            box.max_x = std::max<int>(box.max_x, x);
            box.min_y = std::min<int>(box.min_y, y);
            box.max_y = std::max<int>(box.max_y, y);
        }
    }
    return box;
}

class IconText : public testing::Test {
protected:
    void SetUp() override {
        fonts_ = default_badge_fonts();
        // GTEST_SKIP in SetUp skips the test body, so these tests run only when BadgeFont::load
        // accepts one of default_badge_fonts.
        if (!BadgeFont::load(fonts_)) GTEST_SKIP() << "no badge font on this system";
    }
    Image badge(std::string_view label, Rgb colour) {
        Image image = Image::blank(256, 256);
        paint_badge(image, label, colour, fonts_);
        return image;
    }
    std::vector<fs::Path> fonts_;
};

TEST_F(IconText, OneOrTwoCharactersCentredOnTheBadge) {
    constexpr Rgb blue{0x3B, 0x82, 0xF6};
    TextBox one = text_box(badge("工", blue), blue);
    TextBox two = text_box(badge("工工", blue), blue);
    ASSERT_GE(one.max_x, 0);
    ASSERT_GE(two.max_x, 0);
    for (const TextBox& box : {one, two}) {
        EXPECT_NEAR(box.centre_x(), 199.68f, 1.5f);
        EXPECT_NEAR(box.centre_y(), 199.68f, 1.5f);
    }
    // Two characters at 0.62 of the single height; the row holds both glyphs and the gap.
    EXPECT_NEAR(static_cast<float>(two.height()) / one.height(), 0.62f, 0.06f);
    int one_width = one.max_x - one.min_x + 1;
    int two_width = two.max_x - two.min_x + 1;
    // Two glyphs at 0.62 of the single size plus the 2-pixel gap: a single width of 40, for
    // example, expects about 51.6, with 3 pixels of slack.
    EXPECT_NEAR(two_width, 2 * 0.62f * one_width + 2.0f, 3.0f);
    // Only the first two characters are drawn.
    EXPECT_EQ(badge("工工作", blue), badge("工工", blue));
}

// Each glyph is centred on its own ink rather than on a shared baseline, so even '.' and '_' land
// within 1.5 pixels of 199.68.
TEST_F(IconText, EachGlyphIsCentredVerticallyByItself) {
    constexpr Rgb blue{0x3B, 0x82, 0xF6};
    // A dot or a low line sits far from the middle on a common baseline.
    for (const char* label : {".", "_", "g", "\xE4\xB8\x80"}) {  // last: 一
        TextBox box = text_box(badge(label, blue), blue);
        ASSERT_GE(box.max_x, 0) << label;
        EXPECT_NEAR(box.centre_y(), 199.68f, 1.5f) << label;
        EXPECT_NEAR(box.centre_x(), 199.68f, 1.5f) << label;
    }
    Image row = badge("._", blue);
    // Splitting at column 200, next to the 199.68 centre, measures '.' and '_' separately; both
    // must still be centred vertically.
    TextBox left = text_box(row, blue, 0, 200);
    TextBox right = text_box(row, blue, 200);
    ASSERT_GE(left.max_x, 0);
    ASSERT_GE(right.max_x, 0);
    EXPECT_NEAR(left.centre_y(), 199.68f, 1.5f);
    EXPECT_NEAR(right.centre_y(), 199.68f, 1.5f);
}

// A character whose glyph has no outline is drawn as 微, whether it stands alone or follows another
// character.
TEST_F(IconText, GlyphWithoutOutlineDrawsTheSubstitute) {
    constexpr Rgb blue{0x3B, 0x82, 0xF6};
    // U+200B is neither white space nor a control character, and its glyph has no outline.
    EXPECT_EQ(badge("\xE2\x80\x8B", blue), badge("微", blue));
    EXPECT_EQ(badge("A\xE2\x80\x8B", blue), badge("A微", blue));
}

// A missing file and a 4096-byte garbage file come before the real fonts. The badge must match the
// default one and nothing may be printed, so failing candidates are passed over quietly when a
// later one loads.
TEST_F(IconText, FirstCandidateThatParsesIsUsed) {
    test::TempDir dir;
    fs::Path garbage = dir.path() / "msyhbd.ttc";
    ASSERT_TRUE(fs::write_all(garbage, std::string(4096, 'x')));
    std::vector<fs::Path> candidates{dir.path() / "missing.ttc", garbage};
    candidates.insert(candidates.end(), fonts_.begin(), fonts_.end());
    Image image = Image::blank(256, 256);
#ifndef _WIN32
    testing::internal::CaptureStderr();
#endif
    paint_badge(image, "工", {0x3B, 0x82, 0xF6}, candidates);
#ifndef _WIN32
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
#endif
    EXPECT_EQ(image, badge("工", {0x3B, 0x82, 0xF6}));
}

// On yellow the text takes the dark colour 0x1F2937. On blue only white text appears, the disc
// centre is opaque, and the text is taller than 20 pixels.
TEST_F(IconText, DarkTextOnLightDiscsWhiteOnDark) {
    auto has_pixel = [](const Image& image, Rgba wanted) {
        for (std::uint32_t i = 0; i < image.width * image.height; ++i)
            if (pixel(image, i % image.width, i / image.width) == wanted) return true;
        return false;
    };
    EXPECT_TRUE(has_pixel(badge("工", {0xFF, 0xFF, 0x00}), Rgba{0x1F, 0x29, 0x37, 255}));
    Image on_blue = badge("工", {0x3B, 0x82, 0xF6});
    TextBox box = text_box(on_blue, {0x3B, 0x82, 0xF6});
    EXPECT_EQ(pixel(on_blue, 199, 199).a, 255);
    EXPECT_TRUE(has_pixel(on_blue, Rgba{255, 255, 255, 255}));
    EXPECT_FALSE(has_pixel(on_blue, Rgba{0x1F, 0x29, 0x37, 255}));
    EXPECT_GT(box.height(), 20);
}

// resources_ points at cache_, and base_ is built from dir_, so both rely on the members above
// them being initialised first; this declaration order must be kept.
class IconRenderCache : public testing::Test {
protected:
    // The ages count from one moment: file times may be kept in whole seconds (as MinGW's library
    // sets them), and ages counted from two moments a second apart could name one time twice.
    void write_base(const Image& image, std::chrono::seconds age) {
        test::save_png(base_, image);
        // Each write gets a known time before the shared anchor_, so different ages always give
        // different last-write times.
        std::filesystem::last_write_time(base_, anchor_ - age);
    }
    const std::filesystem::file_time_type anchor_ = std::filesystem::file_time_type::clock::now();
    test::TempDir dir_;
    fs::Path base_ = dir_.path() / "base-cache.png";
    ScaledBaseCache cache_;
    RenderResources resources_{&cache_, {}};
};

// WeChat's pictures are at most 256 pixels: a larger base is refused from its header, never decoded.
TEST_F(IconRenderCache, ABasePictureOver256PixelsIsRefused) {
    // Each size gets its own age (356, 357 and 108 seconds), so no render can be served from an
    // entry left by the previous size.
    for (auto [width, height, accepted] : {std::tuple{256u, 256u, true}, {257u, 8u, false}, {8u, 4096u, false}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        Image base = Image::blank(width, height);
        for (auto& byte : base.pixels) byte = 200;
        write_base(base, std::chrono::seconds(100 + width));
        auto image = render_instance_icon(resources_, base_, true, "微", {}, 48);
        ASSERT_EQ(image.has_value(), accepted);
        if (!accepted) {
            EXPECT_TRUE(image.error().starts_with("读取微信图标失败：")) << image.error();
        }
    }
}

// Shows what the cache checks: restoring the old time over unreadable bytes still renders from the
// cache. A new output size or a newer time forces a decode, which then fails.
TEST_F(IconRenderCache, DecodesOnceUntilTheBaseFileChanges) {
    write_base(test::load_png(test::icon_fixture("base-256.png")), std::chrono::seconds(100));
    auto first = render_instance_icon(resources_, base_, true, "微", {}, 96);
    ASSERT_TRUE(first);
    // Same last-write time, unreadable content: only a cache hit can still succeed.
    auto time = std::filesystem::last_write_time(base_);
    ASSERT_TRUE(fs::write_all(base_, "not a png"));
    std::filesystem::last_write_time(base_, time);
    auto second = render_instance_icon(resources_, base_, true, "微", {}, 96);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    // Another size is another entry.
    auto other = render_instance_icon(resources_, base_, true, "微", {}, 48);
    ASSERT_FALSE(other);
    EXPECT_TRUE(other.error().starts_with("读取微信图标失败：")) << other.error();
    // A newer file is decoded again.
    std::filesystem::last_write_time(base_, time + std::chrono::seconds(10));
    auto third = render_instance_icon(resources_, base_, true, "微", {}, 96);
    ASSERT_FALSE(third);
    EXPECT_TRUE(third.error().starts_with("读取微信图标失败：")) << third.error();
}

// With these arguments nothing is printed, and the result equals fit_base_image of the same
// picture byte for byte.
TEST_F(IconRenderCache, NoBadgeIsExactlyTheFittedPicture) {
    Image base = test::load_png(test::icon_fixture("base-256.png"));
    write_base(base, std::chrono::seconds(10));
#ifndef _WIN32
    testing::internal::CaptureStderr();
#endif
    auto plain = render_instance_icon(resources_, base_, true, "工", {0xEF, 0x44, 0x44}, 128);
#ifndef _WIN32
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
#endif
    ASSERT_TRUE(plain);
    auto fitted = fit_base_image(base, 128);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(*plain, *fitted);
    // The fixture's 224-pixel square (16-pixel margin) now fills the whole image.
    EXPECT_EQ(pixel(*plain, 0, 64).a, 255);
    EXPECT_EQ(pixel(*plain, 64, 0).a, 255);
}

}  // namespace
}  // namespace tessaro::icon
