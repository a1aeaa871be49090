/*
 * Tests the instance store's JSON format and its file handling under a scoped APPDATA. write_store
 * and parse_store are checked against an exact golden text and a set of inputs where a single bad
 * member refuses the whole file. load_store and save_store are checked with no file, a damaged
 * file, an unreadable path, a failed write and a failed rename. Save writes a temporary file
 * beside the target and renames it, so each failure must leave the old file as it was and no
 * temporary behind. Errors are matched by their prefix, which tells which step failed.
 */
#include "store/store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "app/color_commands.h"
#include "test_env.h"

namespace tessaro::app {
namespace {

using test::ScopedAppData;
using test::ScopedEnv;
using namespace std::string_literals;

// Derives id and bundle_id from the index (2 gives tq2 and win2) and leaves colour and badge
// members at their defaults.
store::Instance sample_instance(std::uint32_t index, std::string name) {
    store::Instance instance;
    instance.id = "tq" + std::to_string(index);
    instance.name = std::move(name);
    instance.index = index;
    instance.bundle_id = "win" + std::to_string(index);
    instance.created_at = "2025-03-07 09:05";
    return instance;
}

// Parent folders are created first; an ASSERT failing here leaves only this helper, and the
// calling test goes on.
void write_file(const fs::Path& path, std::string_view bytes) {
    ASSERT_TRUE(fs::create_directories(path.parent_path()).has_value());
    ASSERT_TRUE(fs::write_all(path, bytes).has_value());
}

std::string read_file(const fs::Path& path) { return fs::read_all(path).value(); }

// A complete, valid instance object with one member replaced or removed.
std::string instance_json_with(std::string_view key, std::string_view raw_value) {
    // Example: ("index", "2.5") puts 2.5 in place of 2; ("created_at", "") drops that member; ("",
    // "") leaves all six unchanged. "color" is not among the six, so it is appended after them.
    const std::pair<std::string_view, std::string_view> members[] = {
        {"id", "\"tq2\""},           {"name", "\"工作\""}, {"index", "2"},
        {"bundle_id", "\"win2\""},   {"app_path", "\"\""}, {"created_at", "\"2025-03-07 09:05\""},
    };
    std::string out = "{";
    for (auto [name, value] : members) {
        if (name == key && raw_value.empty()) continue;
        // "{" alone has size 1, so a separator goes before every member but the first.
        if (out.size() > 1) out += ", ";
        out += "\"" + std::string(name) + "\": " + std::string(name == key ? raw_value : value);
    }
    if (key == "color") out += ", \"color\": " + std::string(raw_value);
    return out + "}";
}

// Wraps the instance in a store whose next_index is 3.
std::string store_json_with_instance(const std::string& instance) {
    return "{\"next_index\": 3, \"instances\": [" + instance + "]}";
}

TEST(StoreFormat, WritesTheExactPrettyForm) {
    store::InstanceStore store;
    store.next_index = 4;
    store.instances.push_back(sample_instance(2, "工作 \"A\\B\"\x1f\n"));
    store::Instance second = sample_instance(3, "家");
    second.color = "#0ABC0D";
    second.badge_label = "家人";
    second.badge_mode = "none";
    store.instances.push_back(second);
    store.custom_colors = {"#0ABC0D", "#123456"};
    store.risk_ack_at = "2025-03-07 09:06";

    // The first instance kept its defaults, which still appear in full (color "blue", empty
    // badge_label, badge_mode "text"); members come in a fixed order with two-space indents.
    const std::string golden =
        "{\n"
        "  \"next_index\": 4,\n"
        "  \"instances\": [\n"
        "    {\n"
        "      \"id\": \"tq2\",\n"
        "      \"name\": \"工作 \\\"A\\\\B\\\"\\u001f\\n\",\n"
        "      \"index\": 2,\n"
        "      \"bundle_id\": \"win2\",\n"
        "      \"app_path\": \"\",\n"
        "      \"created_at\": \"2025-03-07 09:05\",\n"
        "      \"color\": \"blue\",\n"
        "      \"badge_label\": \"\",\n"
        "      \"badge_mode\": \"text\"\n"
        "    },\n"
        "    {\n"
        "      \"id\": \"tq3\",\n"
        "      \"name\": \"家\",\n"
        "      \"index\": 3,\n"
        "      \"bundle_id\": \"win3\",\n"
        "      \"app_path\": \"\",\n"
        "      \"created_at\": \"2025-03-07 09:05\",\n"
        "      \"color\": \"#0ABC0D\",\n"
        "      \"badge_label\": \"家人\",\n"
        "      \"badge_mode\": \"none\"\n"
        "    }\n"
        "  ],\n"
        "  \"custom_colors\": [\n"
        "    \"#0ABC0D\",\n"
        "    \"#123456\"\n"
        "  ],\n"
        "  \"risk_ack_at\": \"2025-03-07 09:06\"\n"
        "}";
    EXPECT_EQ(store::write_store(store).value(), golden);
    // Parsing the golden text gives back the same store, so the format round-trips.
    EXPECT_EQ(store::parse_store(golden).value(), store);
}

TEST(StoreFormat, DefaultStoreWritesEveryMemberAndEmptyArrays) {
    // The default next_index is 2, and empty arrays are written as [] rather than left out.
    EXPECT_EQ(store::write_store(store::InstanceStore{}).value(),
              "{\n  \"next_index\": 2,\n  \"instances\": [],\n  \"custom_colors\": [],\n  \"risk_ack_at\": \"\"\n}");
}

TEST(StoreFormat, TextThatIsNotUtf8CannotBeWritten) {
    store::InstanceStore store;
    // A lone 0xFF byte is not valid UTF-8, so the store cannot be serialised.
    store.risk_ack_at = "\xFF";
    EXPECT_FALSE(store::write_store(store).has_value());
}

TEST(StoreFormat, MissingOptionalMembersTakeTheirDefaults) {
    // instance_json_with("", "") gives the full object with none of the optional members.
    auto store = store::parse_store(store_json_with_instance(instance_json_with("", "")));
    ASSERT_TRUE(store.has_value()) << store.error();
    EXPECT_TRUE(store->custom_colors.empty());
    EXPECT_EQ(store->risk_ack_at, "");
    ASSERT_EQ(store->instances.size(), 1u);
    EXPECT_EQ(store->instances[0].color, "blue");
    EXPECT_EQ(store->instances[0].badge_label, "");
    EXPECT_EQ(store->instances[0].badge_mode, "text");
    EXPECT_EQ(store->instances[0].name, "工作");
}

TEST(StoreFormat, NextIndexBelowTwoIsRaised) {
    // Values below 2 are raised to 2 when read; 7 is kept.
    for (auto [raw, expected] : {std::pair{"0", 2u}, {"1", 2u}, {"2", 2u}, {"7", 7u}}) {
        auto store = store::parse_store("{\"next_index\": " + std::string(raw) + ", \"instances\": []}");
        ASSERT_TRUE(store.has_value()) << raw;
        EXPECT_EQ(store->next_index, expected) << raw;
    }
}

TEST(StoreFormat, ReadingRulesRefuseTheWholeFile) {
    struct Case {
        std::string text;
        std::string error_part;
    };
    // Each case's error must contain error_part; an empty part matches any error. An explicit null
    // is refused even for optional members, and the index must be a plain whole number that fits
    // in 32 bits.
    const Case cases[] = {
        {store_json_with_instance(instance_json_with("color", "null")), "null"},
        {store_json_with_instance(instance_json_with("index", "-1")), "index"},
        {store_json_with_instance(instance_json_with("index", "2.5")), "index"},
        {store_json_with_instance(instance_json_with("index", "1e2")), "index"},
        {store_json_with_instance(instance_json_with("index", "4294967296")), "index"},
        {store_json_with_instance(instance_json_with("created_at", "")), "missing field `created_at`"},
        {store_json_with_instance(instance_json_with("name", "null")), "name"},
        {"{\"next_index\": 2, \"instances\": [], \"next_index\": 3}", "duplicate field `next_index`"},
        {"{\"instances\": []}", "missing field `next_index`"},
        {"{\"next_index\": 2}", "missing field `instances`"},
        {"{\"next_index\": 2, \"instances\": [], \"custom_colors\": null}", "custom_colors"},
        {"{\"next_index\": 2, \"instances\": [], \"risk_ack_at\": null}", "risk_ack_at"},
        {"{\"next_index\": 2, \"instances\": []} x", ""},
        {"{\"next_index\": 2, \"instances\": []}\0 x"s, "NUL"},
        {"\xEF\xBB\xBF{\"next_index\": 2, \"instances\": []}", ""},
        {"[2, []]", ""},
    };
    for (const Case& c : cases) {
        auto store = store::parse_store(c.text);
        ASSERT_FALSE(store.has_value()) << c.text;
        EXPECT_NE(store.error().find(c.error_part), std::string::npos) << c.text << " -> " << store.error();
    }
}

TEST(StoreFormat, FindInstanceTakesTheFirstExactMatch) {
    store::InstanceStore store;
    // Two instances share tq2: the first one, named "a", must win.
    store.instances = {sample_instance(2, "a"), sample_instance(2, "b"), sample_instance(3, "c")};
    EXPECT_EQ(store::find_instance(store, "tq2").value()->name, "a");
    EXPECT_EQ(store::find_instance(store, "tq3").value()->name, "c");
    // The match is exact and case-sensitive: uppercase, a prefix, an unknown id and the empty id
    // all fail.
    for (std::string_view missing : {"TQ2", "tq", "tq4", ""}) {
        EXPECT_EQ(store::find_instance(store, missing).error(), "找不到这个分身，可能已经被删了") << missing;
    }
    // find_instance gives a pointer into the store, so a write through it changes the stored
    // instance.
    store::find_instance(store, "tq3").value()->name = "changed";
    EXPECT_EQ(store.instances[2].name, "changed");
}

class StoreFiles : public ::testing::Test {
protected:
    fs::Path store_file() const { return appdata_.data_dir() / "instances.json"; }
    // The temporary name is the store's name with ".tmp" added.
    fs::Path temp_file() const { return appdata_.data_dir() / "instances.json.tmp"; }
    ScopedAppData appdata_;
};

TEST_F(StoreFiles, DataFolderComesFromAppData) {
    EXPECT_EQ(store::app_data_dir().value(), appdata_.data_dir());
    // Only the path is computed: the data folder must not appear.
    EXPECT_FALSE(fs::has_metadata(appdata_.data_dir()));  // computing it creates nothing
}

TEST_F(StoreFiles, NoFileGivesTheDefaultStoreAndWritesNothing) {
    // Without a file the load gives the default store and creates nothing on disk.
    EXPECT_EQ(store::load_store().value(), store::InstanceStore{});
    EXPECT_FALSE(fs::has_metadata(appdata_.data_dir()));
}

TEST(StoreWhereNothingCanBeExamined, LoadFailsAndNothingSavesOverIt) {
    test::TempDir root;
    auto unexaminable = test::unexaminable_folder(root.path());
    ScopedEnv env("APPDATA", fs::to_utf8(unexaminable.path));
    // The expected error is the read-failure prefix followed by the description of the error the
    // helper saw.
    const std::string error = "读取配置失败：" + describe(unexaminable.error);
    auto loaded = store::load_store();
    ASSERT_FALSE(loaded.has_value()) << "an empty store was made up";
    EXPECT_EQ(loaded.error(), error);
    // A change stops before its load (at the lock beside the store), so nothing is saved over it.
    auto added = app::add_custom_color("#123456");
    ASSERT_FALSE(added.has_value());
    // The change fails while creating the folder, before it ever loads or saves.
    EXPECT_TRUE(added.error().starts_with("无法创建配置目录：")) << added.error();
}

#ifndef _WIN32
TEST_F(StoreFiles, ADanglingLinkAtTheNameIsAnErrorAndStaysALink) {
    ASSERT_TRUE(fs::create_directories(appdata_.data_dir()).has_value());
    const fs::Path target = appdata_.root() / "elsewhere" / "instances.json";
    // A dangling link where the store file belongs: the load meets ENOENT through it.
    std::filesystem::create_symlink(target, store_file());
    auto added = app::add_custom_color("#123456");
    ASSERT_FALSE(added.has_value()) << "an empty store was saved over the link";
    EXPECT_EQ(added.error(), "读取配置失败：" + describe(SysError{ENOENT}));
    // The failed change leaves the link in place, still pointing at the same target.
    EXPECT_TRUE(std::filesystem::is_symlink(store_file()));
    EXPECT_EQ(std::filesystem::read_symlink(store_file()), target);
}
#endif

TEST(StoreBehindAFile, AFolderMissingOnTheWayMeansNoStoreYet) {
    test::TempDir root;
    // A plain file where APPDATA should be a folder means the data folder cannot exist; this
    // counts as no store yet, not as an error.
    write_file(root.path() / "appdata", "a file where the folder should be");
    ScopedEnv env("APPDATA", fs::to_utf8(root.path() / "appdata"));
    EXPECT_EQ(store::load_store().value(), store::InstanceStore{});
}

TEST_F(StoreFiles, SaveCreatesTheFolderAndLoadReadsItBack) {
    store::InstanceStore store;
    store.next_index = 3;
    store.instances.push_back(sample_instance(2, "工作"));
    ASSERT_TRUE(store::save_store(store).has_value());
    // The saved bytes equal write_store's text, and the temporary file is gone after the rename.
    EXPECT_EQ(read_file(store_file()), store::write_store(store).value());
    EXPECT_FALSE(fs::has_metadata(temp_file()));
    EXPECT_EQ(store::load_store().value(), store);
}

TEST(StoreSave, CreatesMissingParentFolders) {
    test::TempDir root;
    fs::Path appdata = root.path() / "a" / "b";
    ScopedEnv env("APPDATA", fs::to_utf8(appdata));
    ASSERT_TRUE(store::save_store(store::InstanceStore{}).has_value());
    // Both missing parents and the data folder are created by a single save.
    EXPECT_TRUE(fs::has_metadata(appdata / "com.ostrell.velmora" / "instances.json"));
}

TEST_F(StoreFiles, UnknownKeysLoadSilentlyAndVanishOnSave) {
    // insert(1, ...) puts an unknown member right after the instance's "{", so unknown keys appear
    // at both levels.
    write_file(store_file(), "{\"next_index\": 5, \"theme\": {\"dark\": [1, 2]}, \"instances\": [" +
                                 instance_json_with("", "").insert(1, "\"legacy\": null, ") + "]}");
    auto store = store::load_store();
    ASSERT_TRUE(store.has_value()) << store.error();
    ASSERT_TRUE(store::save_store(*store).has_value());
    std::string saved = read_file(store_file());
    EXPECT_EQ(saved.find("theme"), std::string::npos);
    EXPECT_EQ(saved.find("legacy"), std::string::npos);
    // The save writes every member, including defaults that were absent from the file.
    EXPECT_NE(saved.find("\"custom_colors\": []"), std::string::npos);
    EXPECT_NE(saved.find("\"risk_ack_at\": \"\""), std::string::npos);
}

TEST_F(StoreFiles, DamagedFileFailsAndStaysAsItWas) {
    // A byte-order mark refuses the whole file; the file is not rewritten.
    const std::string damaged = "\xEF\xBB\xBF{\"next_index\": 2, \"instances\": []}";
    write_file(store_file(), damaged);
    auto store = store::load_store();
    ASSERT_FALSE(store.has_value());
    EXPECT_TRUE(store.error().starts_with("配置文件损坏：")) << store.error();
    EXPECT_EQ(read_file(store_file()), damaged);

    write_file(store_file(), store_json_with_instance(instance_json_with("created_at", "")));
    store = store::load_store();
    ASSERT_FALSE(store.has_value());
    EXPECT_TRUE(store.error().starts_with("配置文件损坏：")) << store.error();
    EXPECT_NE(store.error().find("created_at"), std::string::npos) << store.error();
}

TEST_F(StoreFiles, UnreadableFileFailsWithReadError) {
    // "\xC3\x28" is invalid UTF-8, and it is reported as a read failure, not as a damaged file.
    write_file(store_file(), "{\"next_index\": 2, \"instances\": [], \"risk_ack_at\": \"\xC3\x28\"}");
    auto store = store::load_store();
    ASSERT_FALSE(store.has_value());
    EXPECT_TRUE(store.error().starts_with("读取配置失败：")) << store.error();
    // Something must follow the prefix, so the message carries a reason.
    EXPECT_GT(store.error().size(), std::string("读取配置失败：").size());

    ASSERT_TRUE(fs::remove_file(store_file()).has_value());
    ASSERT_TRUE(fs::create_directories(store_file()).has_value());  // a folder cannot be read as text
    store = store::load_store();
    ASSERT_FALSE(store.has_value());
    EXPECT_TRUE(store.error().starts_with("读取配置失败：")) << store.error();
    // The operating system's error code appears in the message.
    EXPECT_NE(store.error().find("(os error "), std::string::npos) << store.error();
}

TEST_F(StoreFiles, FailedRenameRemovesTheTemporaryFile) {
    // A non-empty folder in the target's place makes the rename fail on every platform.
    ASSERT_TRUE(fs::create_directories(store_file()).has_value());
    // The folder is not empty, so the rename over it fails; its content is checked afterwards.
    write_file(store_file() / "keep.txt", "kept");
    auto saved = store::save_store(store::InstanceStore{});
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with("写入配置失败：")) << saved.error();
    EXPECT_NE(saved.error().find("(os error "), std::string::npos) << saved.error();
    // The temporary file written before the rename was removed again.
    EXPECT_FALSE(fs::has_metadata(temp_file()));
    EXPECT_EQ(read_file(store_file() / "keep.txt"), "kept");
}

TEST_F(StoreFiles, FailedWriteLeavesTheOldFile) {
    store::InstanceStore old;
    old.risk_ack_at = "old";
    ASSERT_TRUE(store::save_store(old).has_value());
    ASSERT_TRUE(fs::create_directories(temp_file() / "x").has_value());  // the temporary file cannot be opened
    store::InstanceStore changed;
    changed.risk_ack_at = "new";
    auto saved = store::save_store(changed);
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with("写入配置失败：")) << saved.error();
    // The earlier save is still what loads, so a failed write never replaces the store.
    EXPECT_EQ(store::load_store().value(), old);
}

TEST_F(StoreFiles, FolderThatCannotBeCreated) {
    // A file at the data folder's path makes folder creation fail.
    write_file(appdata_.data_dir(), "a file where the folder should be");
    auto saved = store::save_store(store::InstanceStore{});
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with("无法创建配置目录：")) << saved.error();
}

TEST_F(StoreFiles, StoreThatCannotBeSerialised) {
    store::InstanceStore store;
    // Serialisation fails before any file is written, so no store file appears.
    store.instances.push_back(sample_instance(2, "\xFF"));
    auto saved = store::save_store(store);
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with("保存配置失败：")) << saved.error();
    EXPECT_FALSE(fs::has_metadata(store_file()));
}

TEST(StoreWithoutAppData, EveryLoadAndSaveFails) {
    // With APPDATA unset, the path, the load and the save all fail with the same message.
    ScopedEnv unset("APPDATA", std::nullopt);
    EXPECT_EQ(store::app_data_dir().error(), "找不到应用数据目录（APPDATA）");
    EXPECT_EQ(store::load_store().error(), "找不到应用数据目录（APPDATA）");
    EXPECT_EQ(store::save_store(store::InstanceStore{}).error(), "找不到应用数据目录（APPDATA）");
}

}  // namespace
}  // namespace tessaro::app
