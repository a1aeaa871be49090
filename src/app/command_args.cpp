/*
 * Reads typed values from a command's JSON arguments and turns each wrong or absent value into an
 * error text naming the key and the command. Required readers (text, flag) fail on an absent key,
 * while optional readers treat absent and null alike as no value. describe_json_value renders the
 * offending value inside those messages.
 */
#include "app/command_args.h"

#include <limits>

namespace tessaro::app {

// Renders a value for error text: the string "x" gives string "x" with its quotes, 1.5 gives
// floating point `1.5`, and arrays and objects are named without their contents.
std::string describe_json_value(const nlohmann::json& value) {
    using T = nlohmann::json::value_t;
    switch (value.type()) {
        case T::null: return "null";
        case T::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case T::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case T::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case T::number_float: return "floating point `" + value.dump() + "`";
        case T::string: return "string " + value.dump();
        case T::array: return "sequence";
        case T::object: return "map";
        default: return "value";
    }
}

const nlohmann::json* CommandArgs::find(std::string_view key) const {
    // When args is not an object, every key reads as absent.
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
}

std::unexpected<std::string> CommandArgs::invalid(std::string_view key, std::string_view reason) const {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + std::string(reason));
}

std::unexpected<std::string> CommandArgs::missing(std::string_view key) const {
    // The missing-key text is nested in the invalid form: key name of command rename gives
    // "invalid args `name` for command `rename`: command rename missing required key name".
    return invalid(key, "command " + std::string(command_) + " missing required key " + std::string(key));
}

Result<std::string> CommandArgs::text(std::string_view key) const {
    const auto* value = find(key);
    if (!value) return missing(key);
    if (!value->is_string()) return invalid(key, "invalid type: " + describe_json_value(*value) + ", expected a string");
    return value->get<std::string>();
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
    const auto* value = find(key);
    // Absent and null both give an empty optional, unlike text, which fails on an absent key.
    if (!value || value->is_null()) return std::optional<std::string>{};
    if (!value->is_string()) return invalid(key, "invalid type: " + describe_json_value(*value) + ", expected a string");
    return std::optional<std::string>(value->get<std::string>());
}

Result<std::optional<std::uint32_t>> CommandArgs::optional_count(std::string_view key) const {
    const auto* value = find(key);
    if (!value || value->is_null()) return std::optional<std::uint32_t>{};
    if (value->is_number_integer()) {  // signed or unsigned, as parsed or as built
        // Checks the range for either integer kind: unsigned 4294967296 and signed -1 fail, while
        // signed 7 passes.
        bool fits = value->is_number_unsigned() ? value->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                                                : value->get<std::int64_t>() >= 0 &&
                                                      value->get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
        if (!fits) return invalid(key, "invalid value: " + describe_json_value(*value) + ", expected u32");
        return std::optional<std::uint32_t>(value->get<std::uint32_t>());
    }
    // Any non-integer fails here, including a float such as 3.0.
    return invalid(key, "invalid type: " + describe_json_value(*value) + ", expected u32");
}

Result<bool> CommandArgs::flag(std::string_view key) const {
    const auto* value = find(key);
    if (!value) return missing(key);
    // Only JSON true or false is accepted; 1 or "true" gives a type error.
    if (!value->is_boolean()) return invalid(key, "invalid type: " + describe_json_value(*value) + ", expected a boolean");
    return value->get<bool>();
}

}  // namespace tessaro::app
