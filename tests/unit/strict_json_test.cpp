/*
 * Checks parse_strict, which is stricter than nlohmann's parser, and the FieldReader built over
 * the objects it returns. parse_strict must refuse input the plain parser lets through, such as
 * duplicate keys at any depth, a byte-order mark, trailing text, a NUL byte and invalid UTF-8, and
 * its error must be its own message rather than a library exception text. as_u32 and the
 * FieldReader accessors then turn members into typed values. Their errors name the field and the
 * JSON type found. The required, optional and nullable readers differ in how they treat a missing
 * member and a null.
 */
#include "core/strict_json.h"

#include <gtest/gtest.h>

namespace tessaro::json {
namespace {

using namespace std::string_view_literals;

TEST(StrictJson, ParsesOrdinaryDocuments) {
    // Whitespace before and after the value, including CR, LF and tab, is allowed.
    auto value = parse_strict(" {\"a\": [1, \"x\", null, true], \"b\": {\"c\": 2.5}}\r\n\t ");
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ((*value)["a"].size(), 4u);
    EXPECT_EQ((*value)["a"][1], "x");
    EXPECT_DOUBLE_EQ((*value)["b"]["c"].get<double>(), 2.5);
}

TEST(StrictJson, RefusesWhatNlohmannWouldAccept) {
    struct Case {
        std::string_view text;
        const char* error_part;  // the description must contain this
    };
    // Each case must fail, and its error must contain error_part; an empty part matches any error.
    const Case cases[] = {
        {"{\"id\": 1, \"id\": 2}", "duplicate field `id`"},
        {"{\"outer\": {\"name\": \"a\", \"x\": [], \"name\": \"b\"}}", "duplicate field `name`"},
        {"[{\"k\": 1}, {\"k\": 1, \"k\": 1}]", "duplicate field `k`"},
        {"\xEF\xBB\xBF{}", "byte-order mark"},
        {"{} x", ""},
        {"{}{}", ""},
        {"{} // note", ""},
        {"{\"a\": \"\xFF\"}", ""},
        {"", ""},
        {"{\"a\": 1,}", ""},
        // nlohmann alone stops at a NUL byte and never looks at what follows
        {"{\"a\": 1}\0{\"a\": 2}"sv, "NUL"},
        {"{\"a\": 1}\0"sv, "NUL"},
    };
    for (const Case& c : cases) {
        auto value = parse_strict(c.text);
        ASSERT_FALSE(value.has_value()) << c.text;
        EXPECT_NE(value.error().find(c.error_part), std::string::npos) << c.text << " -> " << value.error();
        // No error may be a raw library exception text.
        EXPECT_FALSE(value.error().starts_with("[json.exception")) << value.error();
    }
}

TEST(StrictJson, SameKeyInSiblingObjectsIsFine) {
    // Duplicate keys are checked per object, so a key repeated in sibling objects is accepted.
    auto value = parse_strict("{\"a\": {\"k\": 1}, \"b\": {\"k\": 2}, \"list\": [{\"k\": 3}, {\"k\": 4}]}");
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ((*value)["list"][1]["k"], 4);
}

TEST(StrictJson, U32AcceptsOnlyPlainWholeNumbersInRange) {
    struct Case {
        const char* token;
        std::optional<std::uint32_t> expected;
    };
    // Only plain digits from 0 to 4294967295 pass; -0, 2.0, exponents, strings, null, booleans and
    // numbers beyond 64 bits are all refused.
    const Case cases[] = {
        {"0", 0u},          {"7", 7u},         {"4294967295", 4294967295u},
        {"4294967296", {}}, {"-1", {}},        {"-0", {}},
        {"2.5", {}},        {"2.0", {}},       {"1e2", {}},
        {"1E0", {}},        {"\"3\"", {}},     {"null", {}},
        {"true", {}},       {"18446744073709551616", {}},
    };
    for (const Case& c : cases) {
        auto value = parse_strict(c.token);
        ASSERT_TRUE(value.has_value()) << c.token;
        auto number = as_u32(*value);
        if (c.expected) {
            ASSERT_TRUE(number.has_value()) << c.token << ": " << number.error();
            EXPECT_EQ(*number, *c.expected);
        } else {
            EXPECT_FALSE(number.has_value()) << c.token;
        }
    }
}

class FieldReaderTest : public ::testing::Test {
protected:
    // The parsed value is kept in the fixture's member, which lasts as long as the test, before
    // the reader is made over it; value() throws, failing the test, if either step fails.
    FieldReader read(const char* text) {
        value_ = parse_strict(text).value();
        return FieldReader::over(value_).value();
    }
    Json value_;
};

TEST_F(FieldReaderTest, MissingAndPresentFields) {
    FieldReader fields = read(R"({"name": "a", "n": 3, "list": ["x", "y"], "extra": {"deep": [1]}})");
    EXPECT_EQ(fields.required_string("name").value(), "a");
    EXPECT_EQ(fields.required_u32("n").value(), 3u);
    EXPECT_EQ(fields.required_string_array("list").value(), (std::vector<std::string>{"x", "y"}));

    // A missing required member gives "missing field `name`", while optional readers give their
    // default and the nullable reader gives an empty optional.
    EXPECT_EQ(fields.required_string("created_at").error(), "missing field `created_at`");
    EXPECT_EQ(fields.required_u32("index").error(), "missing field `index`");
    EXPECT_EQ(fields.optional_string("color", "blue").value(), "blue");
    EXPECT_EQ(fields.optional_u32("count", 9).value(), 9u);
    EXPECT_TRUE(fields.optional_string_array("colors").value().empty());
    EXPECT_FALSE(fields.nullable_string("space").value().has_value());
}

TEST_F(FieldReaderTest, NullIsAnErrorWhereATextIsExpected) {
    FieldReader fields = read(R"({"color": null, "list": ["a", null], "n": null})");
    auto color = fields.optional_string("color", "blue");
    ASSERT_FALSE(color.has_value());
    // A null where a text is expected is an error, even when a default exists.
    EXPECT_EQ(color.error(), "field `color`: invalid type: null, expected a string");
    EXPECT_FALSE(fields.required_string("color").has_value());
    EXPECT_FALSE(fields.optional_string_array("list").has_value());
    EXPECT_FALSE(fields.optional_u32("n", 1).has_value());
    // Only the nullable reader takes null as "not set".
    EXPECT_FALSE(fields.nullable_string("color").value().has_value());
}

TEST_F(FieldReaderTest, WrongTypesNameTheField) {
    FieldReader fields = read(R"({"name": 5, "n": 2.5, "list": "x", "space": 1})");
    // The message gives the field, the JSON type found and the value.
    EXPECT_EQ(fields.required_string("name").error(), "field `name`: invalid type: integer `5`, expected a string");
    EXPECT_NE(fields.required_u32("n").error().find("field `n`: invalid type: floating point `2.5`"), std::string::npos);
    EXPECT_FALSE(fields.optional_string_array("list").has_value());
    EXPECT_FALSE(fields.nullable_string("space").has_value());
    // "-0" is the only zero nlohmann keeps as a signed integer; say so rather than "0"
    EXPECT_NE(read(R"({"n": -0})").required_u32("n").error().find("integer `-0`"), std::string::npos);
}

TEST(FieldReader, OnlyOverObjects) {
    // over accepts only objects: arrays, null, strings and numbers are refused.
    for (const char* text : {"[]", "null", "\"x\"", "1"}) {
        Json value = parse_strict(text).value();
        EXPECT_FALSE(FieldReader::over(value).has_value()) << text;
    }
}

}  // namespace
}  // namespace tessaro::json
