#pragma once
// The rule every instance name follows, shared by create and rename.
#include <string>
#include <string_view>

#include "core/result.h"

namespace tessaro::app {

inline constexpr std::size_t kMaxNameChars = 16;

// Trims Unicode white space (U+3000 included) from both ends and checks what is left: not empty,
// at most 16 characters, only - _ 0-9 A-Z a-z and U+4E00–U+9FFF, not exactly "WeChat" or "微信".
// The trimmed name, or the text telling the user what is wrong.
Result<std::string> validate_instance_name(std::string_view text);

}  // namespace tessaro::app
