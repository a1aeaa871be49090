/*
 * Checks a proposed instance name and returns it trimmed, or returns a message for the user. The
 * checks run in order: empty, then length in code points, then allowed characters, then reserved
 * names. The first one that fails is the reply.
 */
#include "app/instance_name.h"

#include <algorithm>

#include "core/text.h"
#include "icon/badge_label.h"

namespace tessaro::app {
namespace {

bool allowed_in_name(char32_t c) {
    return c == U'-' || c == U'_' || (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') ||
           (c >= U'a' && c <= U'z') || (c >= U'\u4E00' && c <= U'\u9FFF');
}

}  // namespace

Result<std::string> validate_instance_name(std::string_view text) {
    std::string_view name = trim_white_space(text);
    if (name.empty()) return fail("请填写分身名称");
    // A malformed byte counts as one character (U+FFFD), which the allowed set then refuses.
    std::vector<char32_t> chars = icon::code_points(name);
    if (chars.size() > kMaxNameChars) return fail("名称最多 16 个字");
    if (!std::ranges::all_of(chars, allowed_in_name)) return fail("名称只能用中文、英文、数字、下划线和短横线");
    // The comparison is exact and case-sensitive, so "wechat" passes.
    if (name == "WeChat" || name == "微信") return fail("请不要用和官方微信相同的名字，以免搞混");
    return std::string(name);
}

}  // namespace tessaro::app
