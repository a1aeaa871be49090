#include "app/instance_name.h"

#include <gtest/gtest.h>

namespace tessaro::app {
namespace {

constexpr std::string_view kEmpty = "请填写分身名称";
constexpr std::string_view kTooLong = "名称最多 16 个字";
constexpr std::string_view kBadChar = "名称只能用中文、英文、数字、下划线和短横线";
constexpr std::string_view kOfficial = "请不要用和官方微信相同的名字，以免搞混";

TEST(ValidateInstanceName, AcceptsAndTrims) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"工作", "工作"},
        {"  Work_1-a \t", "Work_1-a"},
        {"\u3000\u00A0工作\u2029\u3000", "工作"},  // ideographic and other Unicode spaces
        {"一二三四五六七八九十一二三四五六", "一二三四五六七八九十一二三四五六"},  // 16 characters, 48 bytes
        {"abcdefghijklmnop", "abcdefghijklmnop"},
        {"wechat", "wechat"},  // only the exact official names are refused
        {"WeChat2", "WeChat2"},
        {"微信工作", "微信工作"},
        {"\u4E00\u9FFF", "\u4E00\u9FFF"},  // both ends of the allowed block
    };
    for (auto [input, stored] : cases) EXPECT_EQ(validate_instance_name(input).value(), stored) << input;
}

TEST(ValidateInstanceName, RefusesWithTheFirstFailingRule) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", kEmpty},
        {" \u3000\t", kEmpty},
        {"一二三四五六七八九十一二三四五六七", kTooLong},
        {"abcdefghijklmnopq", kTooLong},
        {"一二三四五六七八九十一二三四五六 x", kTooLong},  // length is checked before the character set
        {"工 作", kBadChar},  // no space inside
        {"工\u3000作", kBadChar},
        {"a.b", kBadChar},
        {"ｗｏｒｋ", kBadChar},  // full-width letters are outside the set
        {"\u3400", kBadChar},   // below U+4E00
        {"\uAC00", kBadChar},   // Hangul
        {"😀", kBadChar},
        {"ab\xFF", kBadChar},   // a malformed byte
        {"WeChat", kOfficial},
        {" 微信 ", kOfficial},
    };
    for (auto [input, text] : cases) EXPECT_EQ(validate_instance_name(input).error(), text) << input;
}

}  // namespace
}  // namespace tessaro::app
