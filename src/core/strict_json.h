#pragma once
// The one strict reader behind every state file (instances.json, windows.json, windows_pids.json,
// dev_window_space.json). nlohmann alone is too lenient: it skips a byte-order mark, keeps the
// last of two equal keys and converts numbers freely. Errors are plain descriptions; each
// caller puts its own prefix in front.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace tessaro::json {

using Json = nlohmann::json;

// Which keys given twice in one object make the text unreadable: depth 1 is the top-level
// object. Where a repeat is allowed, the later value is kept.
using RefuseDuplicate = bool (*)(std::size_t depth, std::string_view key);
inline bool refuse_every_duplicate(std::size_t, std::string_view) { return true; }

// Parses one JSON value. Refused: a byte-order mark, a key given twice in one object (the
// description names the key; `refuse` may let some repeat), anything but white space after the
// value, comments, invalid UTF-8.
// Numbers keep the kind of their token: number_unsigned only for a plain non-negative integer.
Result<Json> parse_strict(std::string_view text, RefuseDuplicate refuse = refuse_every_duplicate);

// Typed access to one value, with serde-like descriptions ("invalid type: null, expected a string").
Result<std::string> as_string(const Json& value);
Result<std::uint32_t> as_u32(const Json& value);
Result<std::vector<std::string>> as_string_array(const Json& value);

// Reads the fields of one JSON object. Keys it is not asked about are simply never looked at.
// Errors about a field name it: "missing field `id`", "field `color`: invalid type: …".
class FieldReader {
public:
    // Fails unless the value is an object.
    static Result<FieldReader> over(const Json& value);

    // The member's value, or the error "missing field `key`".
    Result<const Json*> required(std::string_view key) const;
    // The member's value, or nothing when the key is absent (a null is returned as a null).
    const Json* optional(std::string_view key) const;

    Result<std::string> required_string(std::string_view key) const;
    // Absent gives the fallback; a null is an error like any other wrong type.
    Result<std::string> optional_string(std::string_view key, std::string_view fallback) const;
    // Absent or null gives nothing; for files where null means "not set".
    Result<std::optional<std::string>> nullable_string(std::string_view key) const;

    Result<std::uint32_t> required_u32(std::string_view key) const;
    Result<std::uint32_t> optional_u32(std::string_view key, std::uint32_t fallback) const;

    Result<std::vector<std::string>> required_string_array(std::string_view key) const;
    // Absent gives an empty list.
    Result<std::vector<std::string>> optional_string_array(std::string_view key) const;

private:
    explicit FieldReader(const Json& object) : object_(&object) {}
    const Json* object_;
};

}  // namespace tessaro::json
