/*
 * Checks the icon color helpers. It pins the order of the five presets and their hex text, and it
 * covers how normalize_color turns user input into a preset key or an upper-case hex value. It
 * also covers the channel parser, the Unicode rules of the white-space trimmer, color_to_rgb's
 * fallback, and the answers of pick_default_color for several lists.
 */
#include "core/text.h"
#include "icon/colors.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessaro::icon {
namespace {

// Pins both the order of preset_colors and the form hex_text writes: a leading # and two
// upper-case, zero-padded digits per channel, so 10 becomes 0A and 13 becomes 0D.
TEST(Colors, PresetTable) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"blue", "#3B82F6"}, {"green", "#22C55E"}, {"orange", "#F59E0B"}, {"red", "#EF4444"}, {"cyan", "#0EA5E9"}};
    ASSERT_EQ(preset_colors.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(preset_colors[i].key, expected[i].first);
        EXPECT_EQ(hex_text(preset_colors[i].rgb), expected[i].second);
    }
    EXPECT_EQ(hex_text({10, 188, 13}), "#0ABC0D");
    EXPECT_EQ(hex_text({0, 0, 0}), "#000000");
}

// Preset keys match only exactly, with no trimming or case folding. Hex input is trimmed, may have
// zero, one or two leading # signs, and comes back as the preset's key when it equals one, so "
// #ef4444 " becomes red.
TEST(Colors, NormalizeColor) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"blue", "blue"},
        {"cyan", "cyan"},
        {" blue", std::nullopt},
        {"Blue", std::nullopt},
        {" #ef4444 ", "red"},
        {"3b82f6", "blue"},
        {"##0ea5e9", "cyan"},
        {"#abcdef", "#ABCDEF"},
        {"#0abc0d", "#0ABC0D"},
        {"\t\u3000#abcdef\u00A0\u2029\n", "#ABCDEF"},  // Unicode white space is trimmed
        {"\u200B#abcdef", std::nullopt},                 // zero-width space is not white space
        {"#abc", std::nullopt},
        {"#", std::nullopt},
        {"", std::nullopt},
        {"#abcdef0", std::nullopt},
        {"#ab cdef", std::nullopt},
        {"0x3b82f6", std::nullopt},
        {"#3b82f6ff", std::nullopt},
        {"#\u4e2d\u6587", std::nullopt},  // six bytes, not hex digits
        {"# abcdef", std::nullopt},
    };
    for (const auto& [input, expected] : cases) {
        // The input is quoted in the failure message so that leading or trailing white space can
        // be seen.
        EXPECT_EQ(normalize_color(input), expected) << '"' << input << '"';
    }
}

// The six digits are read with or without the #, in either case; a preset key is not a hex color
// here.
TEST(Colors, ParseHexColorChannels) {
    EXPECT_EQ(parse_hex_color("#0ABC0D"), (Rgb{10, 188, 13}));
    EXPECT_EQ(parse_hex_color("ffFFff"), (Rgb{255, 255, 255}));
    EXPECT_EQ(parse_hex_color("blue"), std::nullopt);
}

// Only whole UTF-8 white-space characters at either end are cut. Inner spaces, a stray 0xA0 byte,
// an overlong encoding and other four-byte characters stay as they are.
TEST(Colors, TrimWhiteSpaceLeavesOtherTextAlone) {
    EXPECT_EQ(trim_white_space("\u0085 a b\u202F\u205F\v"), "a b");
    EXPECT_EQ(trim_white_space("\u3000\u1680"), "");
    EXPECT_EQ(trim_white_space("x\xA0"), "x\xA0");          // a stray byte, not U+00A0
    EXPECT_EQ(trim_white_space("\xC0\xA0x"), "\xC0\xA0x");  // an overlong space is not white space
    EXPECT_EQ(trim_white_space("\U0001F600 "), "\U0001F600");
}

// Input that normalize_color accepts resolves to its channels. Anything it rejects, such as a
// differently cased key, an empty string, bad hex or an unknown name, falls back to the blue
// preset.
TEST(Colors, ColorToRgb) {
    const Rgb blue{0x3B, 0x82, 0xF6};
    EXPECT_EQ(color_to_rgb("red"), (Rgb{0xEF, 0x44, 0x44}));
    EXPECT_EQ(color_to_rgb("#000000"), (Rgb{0, 0, 0}));
    EXPECT_EQ(color_to_rgb(" ##0abc0d "), (Rgb{10, 188, 13}));
    for (const char* fallback : {"Blue", "", "#xyz", "purple"}) {
        EXPECT_EQ(color_to_rgb(fallback), blue) << fallback;
    }
}

// "BLUE" is not an exact preset key, and a list holding only it gives the same answer as an empty
// list.
TEST(Colors, PickDefaultColor) {
    using List = std::vector<std::string>;
    const std::pair<List, std::string> cases[] = {
        {{}, "blue"},
        {{"blue", "#123456"}, "green"},
        {{"BLUE"}, "blue"},
        {{"blue", "green", "orange", "cyan"}, "red"},
        {{"blue", "green", "orange", "red", "cyan"}, "blue"},
        {{"blue", "green", "orange", "red", "cyan", "blue", "#123456"}, "orange"},
        {{"cyan", "cyan", "red", "orange", "green", "blue"}, "green"},
    };
    for (const auto& [colors, expected] : cases) {
        // The list size is printed so a failing row can be told apart.
        EXPECT_EQ(pick_default_color(colors), expected) << colors.size();
    }
}

}  // namespace
}  // namespace tessaro::icon
