/*
 * Tests the colour commands. list_colors returns the presets in a fixed order, and
 * remember_custom_color keeps at most twelve custom colours with the newest last. The add and list
 * commands read and write instances.json in a scoped data directory. The file tests check that
 * nothing is written when nothing changes, that an unknown colour is refused before the store is
 * read, and that a failed save leaves the stored list as it was.
 */
#include "app/color_commands.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_env.h"

namespace tessaro::app {
namespace {

using Colors = std::vector<std::string>;

TEST(ColorCommands, ListColorsInPresetOrder) {
    EXPECT_EQ(list_colors().dump(),
              R"([{"key":"blue","hex":"#3B82F6"},{"key":"green","hex":"#22C55E"},{"key":"orange","hex":"#F59E0B"},)"
              R"({"key":"red","hex":"#EF4444"},{"key":"cyan","hex":"#0EA5E9"}])");
}

TEST(RememberCustomColor, MovesToTheEndAndKeepsTwelve) {
    store::InstanceStore store;
    // Adds #100011 through #100022, which fills the list exactly.
    for (int i = 1; i <= 12; ++i) remember_custom_color(store, "#1000" + std::to_string(10 + i));
    ASSERT_EQ(store.custom_colors.size(), 12u);
    EXPECT_EQ(store.custom_colors.front(), "#100011");

    remember_custom_color(store, "#100015");  // already there: moved, not doubled
    EXPECT_EQ(store.custom_colors.size(), 12u);
    EXPECT_EQ(store.custom_colors.back(), "#100015");
    EXPECT_EQ(std::count(store.custom_colors.begin(), store.custom_colors.end(), "#100015"), 1);

    // The colour is also stored upper-cased.
    remember_custom_color(store, "#abcdef");  // the 13th pushes out the oldest
    EXPECT_EQ(store.custom_colors.size(), 12u);
    EXPECT_EQ(store.custom_colors.front(), "#100012");
    EXPECT_EQ(store.custom_colors.back(), "#ABCDEF");
}

TEST(RememberCustomColor, PresetsAndNonColoursLeaveTheListAlone) {
    store::InstanceStore store;
    store.custom_colors = {"#abcdef", "red", "#123456"};  // hand-edited entries stay
    // Preset names, preset hex in either case or without '#', unknown names and the empty string
    // are all ignored.
    for (const char* ignored : {"red", "blue", "#EF4444", "3b82f6", "purple", ""}) {
        remember_custom_color(store, ignored);
    }
    EXPECT_EQ(store.custom_colors, (Colors{"#abcdef", "red", "#123456"}));
    remember_custom_color(store, "#ABCDEF");  // only a byte-for-byte equal entry is replaced
    EXPECT_EQ(store.custom_colors, (Colors{"#abcdef", "red", "#123456", "#ABCDEF"}));
    // Re-adding an entry that is already stored moves it to the end.
    remember_custom_color(store, "#123456");
    EXPECT_EQ(store.custom_colors, (Colors{"#abcdef", "red", "#ABCDEF", "#123456"}));
}

class ColorCommandFiles : public ::testing::Test {
protected:
    fs::Path store_file() const { return appdata_.data_dir() / "instances.json"; }
    test::ScopedAppData appdata_;
};

TEST_F(ColorCommandFiles, NoStoreListsNothingAndWritesNothing) {
    EXPECT_EQ(list_custom_colors().value(), Colors{});
    EXPECT_FALSE(fs::has_metadata(store_file()));
}

TEST_F(ColorCommandFiles, AddStoresTheNormalisedColour) {
    // Spaces are trimmed, hex is upper-cased and a missing '#' is added; re-adding an existing
    // colour moves it last.
    EXPECT_EQ(add_custom_color(" #0abc0d ").value(), Colors{"#0ABC0D"});
    EXPECT_EQ(add_custom_color("123456").value(), (Colors{"#0ABC0D", "#123456"}));
    EXPECT_EQ(add_custom_color("#0ABC0D").value(), (Colors{"#123456", "#0ABC0D"}));
    EXPECT_EQ(list_custom_colors().value(), (Colors{"#123456", "#0ABC0D"}));
    // The change is written to the file, not only returned.
    EXPECT_EQ(store::load_store().value().custom_colors, (Colors{"#123456", "#0ABC0D"}));
}

TEST_F(ColorCommandFiles, PresetAnswersTheListWithoutWriting) {
    for (const char* preset : {"#3b82f6", "blue", "EF4444"}) {
        EXPECT_EQ(add_custom_color(preset).value(), Colors{}) << preset;
    }
    EXPECT_FALSE(fs::has_metadata(store_file()));
}

TEST_F(ColorCommandFiles, HandEditedEntriesAreListedUnchanged) {
    ASSERT_TRUE(fs::create_directories(appdata_.data_dir()).has_value());
    ASSERT_TRUE(fs::write_all(store_file(), R"({"next_index": 2, "instances": [], "custom_colors": ["#abcdef", "cyan"]})")
                    .has_value());
    EXPECT_EQ(list_custom_colors().value(), (Colors{"#abcdef", "cyan"}));
    // Adding a preset returns the stored list unchanged, hand-edited entries included.
    EXPECT_EQ(add_custom_color("#22c55e").value(), (Colors{"#abcdef", "cyan"}));
}

TEST_F(ColorCommandFiles, UnknownColourIsRefusedBeforeTheStoreIsRead) {
    ASSERT_TRUE(fs::create_directories(appdata_.data_dir()).has_value());
    ASSERT_TRUE(fs::write_all(store_file(), "damaged").has_value());
    // An unknown colour is refused even though the store file is damaged, while a valid colour
    // goes on to read the store and fails there.
    EXPECT_EQ(add_custom_color("#abc").error(), "这个颜色不认识，请重新选一个");
    EXPECT_EQ(add_custom_color("Blue").error(), "这个颜色不认识，请重新选一个");
    EXPECT_TRUE(add_custom_color("#abcdef").error().starts_with("配置文件损坏："));
    EXPECT_TRUE(list_custom_colors().error().starts_with("配置文件损坏："));
}

TEST_F(ColorCommandFiles, FailedSaveKeepsTheOldList) {
    ASSERT_TRUE(add_custom_color("#111111").has_value());
    // A directory named instances.json.tmp makes the save fail.
    ASSERT_TRUE(fs::create_directories(appdata_.data_dir() / "instances.json.tmp" / "x").has_value());
    EXPECT_TRUE(add_custom_color("#222222").error().starts_with("写入配置失败："));
    EXPECT_EQ(list_custom_colors().value(), Colors{"#111111"});
}

}  // namespace
}  // namespace tessaro::app
