/*
 * Parses JSON through nlohmann's SAX interface into a tree, refusing what nlohmann would accept,
 * then reads typed values from it with serde-style error texts. parse_strict screens the raw bytes
 * for a byte-order mark and NUL bytes, then drives StrictBuilder. The builder keeps a stack of
 * open containers and checks each key against its object through the caller's RefuseDuplicate. The
 * as_* functions check one value's kind. FieldReader looks up members of an object it points at
 * without owning it, so that object must outlive the reader, and in_field puts the field's name in
 * front of any error.
 */
#include "core/strict_json.h"

#include <limits>
#include <utility>

namespace tessaro::json {
namespace {

// The UTF-8 encoding of U+FEFF.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// nlohmann's messages start with "[json.exception.parse_error.101] "; the tag means nothing to a user.
std::string without_exception_tag(std::string_view what) {
    // A message without this prefix, or without "] " after it, is returned unchanged.
    if (what.starts_with("[json.exception.")) {
        auto close = what.find("] ");
        if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return std::string(what);
}

// Builds the tree like nlohmann's own DOM parser, but stops at the second occurrence of a key
// (nlohmann would silently keep the last value).
class StrictBuilder {
public:
    explicit StrictBuilder(RefuseDuplicate refuse) : refuse_(refuse) {}

    using string_t = Json::string_t;
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using binary_t = Json::binary_t;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return put(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return put(Json(value)); }
    bool string(string_t& value) { return put(Json(std::move(value))); }
    // Returning false stops sax_parse with error_ left empty, so parse_strict reports "invalid
    // JSON".
    bool binary(binary_t&) { return false; }  // JSON text has no binary values

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        Frame& frame = frames_.back();
        // The depth passed to refuse_ is the stack size, so a key of the top-level object is at
        // depth 1. When refuse_ allows the repeat, the key is stored again and place overwrites
        // the earlier value.
        if (frame.container->contains(name) && refuse_(frames_.size(), name)) {
            error_ = "duplicate field `" + name + "`";
            return false;
        }
        frame.key = std::move(name);
        return true;
    }

    // The position arguments are unused; the error text is nlohmann's message with its tag
    // removed.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error_ = without_exception_tag(ex.what());
        return false;
    }

    Json take_root() { return std::move(root_); }
    const std::string& error() const { return error_; }

private:
    struct Frame {
        Json* container;
        std::string key;  // the key whose value comes next, for objects
    };

    // Places a value into the innermost open container (or as the root) and returns where it went.
    Json* place(Json value) {
        if (frames_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Frame& frame = frames_.back();
        // In an array each value is appended. In an object it goes under the key most recently
        // given by key().
        if (frame.container->is_array()) {
            frame.container->push_back(std::move(value));
            return &frame.container->back();
        }
        // operator[] creates the member, or for an allowed repeat returns the existing one, which
        // is then overwritten.
        Json& slot = (*frame.container)[frame.key];
        slot = std::move(value);
        return &slot;
    }

    bool put(Json value) {
        place(std::move(value));
        return true;
    }

    // A container's address stays valid while it is open: its parent receives nothing else until
    // it is closed.
    bool open(Json empty) {
        // The frame points at the container inside its parent (or at root_), so later values are
        // written into it in place.
        frames_.push_back(Frame{place(std::move(empty)), {}});
        return true;
    }

    bool close() {
        frames_.pop_back();
        return true;
    }

    RefuseDuplicate refuse_;
    Json root_;
    std::vector<Frame> frames_;
    std::string error_;
};

std::string type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        // Only a token with a minus sign becomes number_integer, so a zero here was written "-0".
        case Json::value_t::number_integer:
            // dump would show 0 here and lose the sign written in the text, so the zero case is
            // spelled out.
            return value.get<Json::number_integer_t>() == 0 ? "integer `-0`" : "integer `" + value.dump() + "`";
        case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case Json::value_t::string: return "string " + value.dump();
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        // Binary and discarded values fall here.
        default: return "value";
    }
}

std::unexpected<std::string> invalid_type(const Json& value, std::string_view expected) {
    std::string text = "invalid type: " + type_name(value) + ", expected ";
    text += expected;
    return fail(std::move(text));
}

std::unexpected<std::string> about_field(std::string_view key, const std::string& detail) {
    std::string text = "field `";
    text += key;
    text += "`: ";
    text += detail;
    return fail(std::move(text));
}

// Passes a success through untouched; an error becomes "field `key`: " followed by the error.
template <class T>
Result<T> in_field(std::string_view key, Result<T> result) {
    if (!result) return about_field(key, result.error());
    return result;
}

constexpr std::string_view kU32Expected = "a whole number from 0 to 4294967295";

}  // namespace

Result<Json> parse_strict(std::string_view text, RefuseDuplicate refuse) {
    // The check runs on the raw bytes before parsing, because the parser would otherwise skip the
    // mark.
    if (text.starts_with(kByteOrderMark)) return fail("unexpected byte-order mark at the start of the text");
    // nlohmann takes a NUL byte for the end of the input and would ignore whatever follows it;
    // JSON text never holds a raw NUL, so one anywhere makes the text unreadable.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        return fail("unexpected NUL byte at offset " + std::to_string(nul));
    }
    StrictBuilder builder(refuse);
    bool ok = false;
    // Anything thrown during parsing becomes a failure text with nlohmann's tag removed.
    try {
        // With strict set, anything but white space after the value is an error. Comments are not
        // ignored, so they are errors too.
        ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                             /*strict=*/true, /*ignore_comments=*/false);
    } catch (const std::exception& ex) {
        return fail(without_exception_tag(ex.what()));
    }
    // An empty error means the builder refused without saying why, as it does for a binary value.
    if (!ok) return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    return builder.take_root();
}

Result<std::string> as_string(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
}

Result<std::uint32_t> as_u32(const Json& value) {
    // Only a plain digits-only token is number_unsigned; 2.0, 1e2 and -1 arrive as other kinds.
    if (!value.is_number_unsigned()) return invalid_type(value, kU32Expected);
    auto number = value.get<Json::number_unsigned_t>();
    // For example, 4294967296 is number_unsigned but above the range, so it is refused as an
    // invalid value rather than as a wrong type.
    if (number > std::numeric_limits<std::uint32_t>::max()) {
        return fail("invalid value: integer `" + value.dump() + "`, expected " + std::string(kU32Expected));
    }
    return static_cast<std::uint32_t>(number);
}

Result<std::vector<std::string>> as_string_array(const Json& value) {
    if (!value.is_array()) return invalid_type(value, "a sequence of strings");
    std::vector<std::string> items;
    items.reserve(value.size());
    for (const Json& item : value) {
        auto text = as_string(item);
        // An element's error is returned as it stands, with no index in the text.
        if (!text) return fail(std::move(text.error()));
        items.push_back(std::move(*text));
    }
    return items;
}

Result<FieldReader> FieldReader::over(const Json& value) {
    if (!value.is_object()) return invalid_type(value, "an object");
    return FieldReader(value);
}

Result<const Json*> FieldReader::required(std::string_view key) const {
    const Json* value = optional(key);
    if (!value) return fail("missing field `" + std::string(key) + "`");
    return value;
}

const Json* FieldReader::optional(std::string_view key) const {
    // The result points into the object and stays valid while that object is unchanged.
    auto found = object_->find(std::string(key));
    if (found == object_->end()) return nullptr;
    return &*found;
}

Result<std::string> FieldReader::required_string(std::string_view key) const {
    auto value = required(key);
    // The missing-field text already names the key, so it is passed on without another prefix.
    if (!value) return fail(std::move(value.error()));
    return in_field(key, as_string(**value));
}

Result<std::string> FieldReader::optional_string(std::string_view key, std::string_view fallback) const {
    const Json* value = optional(key);
    if (!value) return std::string(fallback);
    return in_field(key, as_string(*value));
}

Result<std::optional<std::string>> FieldReader::nullable_string(std::string_view key) const {
    const Json* value = optional(key);
    // Any other kind of value, such as 5, fails as "field `key`: invalid type: integer `5`,
    // expected a string".
    if (!value || value->is_null()) return std::optional<std::string>();
    auto text = as_string(*value);
    // about_field is used directly because the success type changes: the string is wrapped in an
    // optional only after it has been read.
    if (!text) return about_field(key, text.error());
    return std::optional<std::string>(std::move(*text));
}

Result<std::uint32_t> FieldReader::required_u32(std::string_view key) const {
    auto value = required(key);
    if (!value) return fail(std::move(value.error()));
    return in_field(key, as_u32(**value));
}

Result<std::uint32_t> FieldReader::optional_u32(std::string_view key, std::uint32_t fallback) const {
    const Json* value = optional(key);
    // An explicit null counts as present, so it goes to as_u32 and fails as a wrong type.
    if (!value) return fallback;
    return in_field(key, as_u32(*value));
}

Result<std::vector<std::string>> FieldReader::required_string_array(std::string_view key) const {
    auto value = required(key);
    if (!value) return fail(std::move(value.error()));
    return in_field(key, as_string_array(**value));
}

Result<std::vector<std::string>> FieldReader::optional_string_array(std::string_view key) const {
    const Json* value = optional(key);
    if (!value) return std::vector<std::string>();
    return in_field(key, as_string_array(*value));
}

}  // namespace tessaro::json
