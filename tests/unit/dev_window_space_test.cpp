/*
 * Checks how the chosen dev window space is read and written. selected_space_from_text takes the
 * space_uuid string from JSON text, to_json writes the state and an option with a fixed key order,
 * and load_dev_window_space reads dev_window_space.json in the app data folder. A missing file, an
 * unreadable path or an unset APPDATA all give nothing selected.
 */
#include "app/dev_window_space.h"

#include <gtest/gtest.h>

#include "test_env.h"

namespace tessaro::app {
namespace {

// A string is kept byte for byte unless it is empty or all white space, ASCII or Unicode. A
// duplicate key, a wrong type, a non-object, a byte-order mark, trailing text and invalid UTF-8
// all give nullopt.
TEST(DevWindowSpace, SelectedFromText) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"({"space_uuid": "abc"})", "abc"},
        {R"({"space_uuid": "  abc "})", "  abc "},  // kept as written, not trimmed
        {R"({"space_uuid": "   "})", std::nullopt},
        {"{\"space_uuid\": \"\\u3000\\t\\u00a0\"}", std::nullopt},
        {R"({"space_uuid": ""})", std::nullopt},
        {R"({"space_uuid": null})", std::nullopt},
        {R"({"other": 1})", std::nullopt},
        {R"({"other": [1], "space_uuid": "x"})", "x"},
        {R"({"space_uuid": "a", "space_uuid": "b"})", std::nullopt},
        {R"({"space_uuid": 5})", std::nullopt},
        {R"(["abc"])", std::nullopt},
        {"not json", std::nullopt},
        {"\xEF\xBB\xBF{\"space_uuid\": \"abc\"}", std::nullopt},
        {"{\"space_uuid\": \"abc\"} trailing", std::nullopt},
        {"{\"space_uuid\": \"\xFF\"}", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(selected_space_from_text(text), expected) << text;
    }
}

TEST(DevWindowSpace, JsonForm) {
    DevWindowSpaceState state;
    // By default the state is not supported, has nothing selected and has no options; a set
    // selected value is written as stored, spaces included.
    EXPECT_EQ(to_json(state).dump(), R"({"supported":false,"selected":null,"options":[]})");
    state.selected = " x ";
    EXPECT_EQ(to_json(state).dump(), R"({"supported":false,"selected":" x ","options":[]})");
    // Positional order of the aggregate matches the JSON keys, and a missing screen name is
    // written as null.
    DevWindowSpaceOption option{"u", "d", 1, std::nullopt, true, 2, false};
    EXPECT_EQ(to_json(option).dump(),
              R"({"space_uuid":"u","display_id":"d","screen_number":1,"screen_name":null,)"
              R"("is_primary_screen":true,"desktop_number":2,"window_here":false})");
}

TEST(DevWindowSpace, ReadsTheFileBesideTheStore) {
    test::ScopedAppData appdata;
    fs::Path file = appdata.data_dir() / "dev_window_space.json";
    EXPECT_EQ(dev_window_space_path(), file);
    EXPECT_FALSE(load_dev_window_space().selected.has_value());  // no file

    ASSERT_TRUE(fs::create_directories(appdata.data_dir()).has_value());
    ASSERT_TRUE(fs::write_all(file, R"({"space_uuid": " desk-1 "})").has_value());
    DevWindowSpaceState state = load_dev_window_space();
    EXPECT_FALSE(state.supported);
    EXPECT_EQ(state.selected, " desk-1 ");
    EXPECT_TRUE(state.options.empty());

    ASSERT_TRUE(fs::remove_file(file).has_value());
    // A folder where the file should be makes the read fail, and load_dev_window_space reports
    // that as nothing selected instead of an error.
    ASSERT_TRUE(fs::create_directories(file).has_value());  // unreadable: silently nothing
    EXPECT_FALSE(load_dev_window_space().selected.has_value());
}

// Without APPDATA there is no path at all, and loading still returns a state with nothing
// selected.
TEST(DevWindowSpace, WithoutAppDataNothingIsSelected) {
    test::ScopedEnv unset("APPDATA", std::nullopt);
    EXPECT_FALSE(dev_window_space_path().has_value());
    EXPECT_FALSE(load_dev_window_space().selected.has_value());
}

}  // namespace
}  // namespace tessaro::app
