#pragma once
// Errors are values: a command or operation gives its result or the user's text.
#include <expected>
#include <string>

namespace tessaro {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// "{prefix}{detail}": the wrapped error follows the Chinese text, as in "写入配置失败：{}".
inline std::unexpected<std::string> fail_with(std::string_view prefix, std::string_view detail) {
    std::string text(prefix);
    text += detail;
    return std::unexpected(std::move(text));
}

}  // namespace tessaro
