#pragma once
// Reads a command's arguments by key, giving the shell's English argument errors.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tessaro::app {

class CommandArgs {
public:
    CommandArgs(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

    Result<std::string> text(std::string_view key) const;
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    Result<std::optional<std::uint32_t>> optional_count(std::string_view key) const;
    Result<bool> flag(std::string_view key) const;

private:
    const nlohmann::json* find(std::string_view key) const;
    std::unexpected<std::string> invalid(std::string_view key, std::string_view reason) const;
    std::unexpected<std::string> missing(std::string_view key) const;

    std::string_view command_;
    const nlohmann::json& args_;
};

// How a JSON value is named in the reader's own messages ("string \"x\"", "integer `5`", …).
std::string describe_json_value(const nlohmann::json& value);

}  // namespace tessaro::app
