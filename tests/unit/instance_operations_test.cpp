/*
 * Tests the create, rename, set-icon and delete operations against a per-test data folder and a
 * fake system whose log records every outside effect in order. Each test reads instances.json back
 * to check what was saved. Comparing the store bytes before and after proves that refusals and
 * failures left the file untouched. Saves are made to fail by putting a folder where the temporary
 * file would go. A store holding just "{" serves as a damaged one.
 */
#include "app/instance_operations.h"

#include <gtest/gtest.h>

#include "app/color_commands.h"
#include "fake_instance_services.h"
#include "runtime/stop_instance.h"
#include "test_env.h"

namespace tessaro::app {
namespace {

using Log = std::vector<std::string>;

// Refusal text for an id that is not in the store, expected from rename, set icon and delete
// alike.
constexpr std::string_view kNotFound = "找不到这个分身，可能已经被删了";

class InstanceOperations : public ::testing::Test {
protected:
    fs::Path store_file() const { return appdata_.data_dir() / "instances.json"; }
    // The file's bytes, or "(none)".
    std::string store_bytes() const { return fs::read_all(store_file()).value_or("(none)"); }
    // Loads through the program's own loader, so tests see the store exactly as the application
    // reads it.
    store::InstanceStore stored() const { return store::load_store().value(); }

    // The optional colour, label and mode are passed straight through; nullopt means the caller
    // gave none.
    InstanceView create(std::string_view name, std::optional<std::string> color = std::nullopt,
                        std::optional<std::string> label = std::nullopt, std::optional<std::string> mode = std::nullopt) {
        // After a refusal this returns an empty view so the test can go on, with the refusal text
        // in the failure message.
        auto made = create_instance_body(name, color, label, mode, fake_.services());
        EXPECT_TRUE(made.has_value()) << name << ": " << (made ? "" : made.error());
        return made.value_or(InstanceView{});
    }
    // Makes saves fail: the temporary file's name is taken by a folder.
    void block_saves() { ASSERT_TRUE(fs::create_directories(appdata_.data_dir() / "instances.json.tmp" / "x").has_value()); }
    // A lone "{" cannot be parsed, and every damaged-store test expects the 配置文件损坏 prefix for it.
    void damage_store() {
        ASSERT_TRUE(fs::create_directories(appdata_.data_dir()).has_value());
        ASSERT_TRUE(fs::write_all(store_file(), "{").has_value());
    }

    // Each test's store lives under appdata_.data_dir(); fake_ supplies the services and records
    // their calls in fake_.log.
    test::ScopedAppData appdata_;
    test::FakeSystem fake_;
};

// ---- create

TEST_F(InstanceOperations, CreateNumbersFromNextIndexAndNeverReuses) {
    // The name is trimmed of ASCII and ideographic spaces. The first id is tq2 with bundle win2,
    // the colour is the first free preset, and the effective label is the first character of the
    // name.
    InstanceView first = create("  工作\u3000");
    EXPECT_EQ(to_json(first).dump(),
              R"({"id":"tq2","name":"工作","bundleId":"win2","appPath":"","createdAt":"2025-03-07 09:05",)"
              R"("running":false,"version":"4.0.3.22","color":"blue","badgeLabel":"","badgeMode":"text",)"
              R"("effectiveLabel":"工","hasAccount":false,"dataExists":false,"appMissing":false,"hasShortcut":false})");
    EXPECT_EQ(create("家").id, "tq3");
    // Deleting both leaves next_index at 4, so the next create gets tq4 and win4 instead of
    // reusing 2 or 3, and the counter then reads 5.
    ASSERT_TRUE(delete_instance("tq3", false, fake_.services()).has_value());
    ASSERT_TRUE(delete_instance("tq2", false, fake_.services()).has_value());
    InstanceView again = create("工作");
    EXPECT_EQ(again.id, "tq4");
    EXPECT_EQ(again.bundle_id, "win4");
    auto store = stored();
    EXPECT_EQ(store.next_index, 5u);
    ASSERT_EQ(store.instances.size(), 1u);
    EXPECT_EQ(store.instances[0].index, 4u);
    // Nothing outside the store comes into being.
    EXPECT_EQ(fake_.log, (Log{"stop tq3", "forget tq3", "remove icons tq3", "stop tq2", "forget tq2", "remove icons tq2"}));
}

TEST_F(InstanceOperations, CreateColoursLabelsAndBadgeModes) {
    struct Case {
        std::optional<std::string> color, label, mode;
        std::string want_color, want_label, want_mode;
    };
    // Preset hex values map to the preset key whatever the letter case and with or without #. A
    // free-form hex is trimmed and upper-cased. An unknown name such as purple falls back to the
    // automatic pick, here green.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, "blue", "", "text"},    // the first free preset
        {"#ef4444", "家人们好啊", "none", "red", "家人们好啊", "none"},     // a preset's hex, any case: its key
        {"3B82F6", " x ", "None", "blue", " x ", "text"},                  // label kept unchanged; only exact none
        {"purple", std::nullopt, "", "green", "", "text"},                 // no colour string: the automatic pick
        {" #0abc0d", std::nullopt, "text", "#0ABC0D", "", "text"},
    };
    // Names run n0, n1, and so on so they never clash; n is streamed after its increment, so the
    // first case prints 1.
    int n = 0;
    for (const Case& c : cases) {
        InstanceView view = create("n" + std::to_string(n++), c.color, c.label, c.mode);
        EXPECT_EQ(view.color, c.want_color) << n;
        EXPECT_EQ(view.badge_label, c.want_label) << n;
        EXPECT_EQ(view.badge_mode, c.want_mode) << n;
        // back() is the record just made, since each create appends.
        const store::Instance kept = stored().instances.back();
        EXPECT_EQ(kept.color, c.want_color);
        EXPECT_EQ(kept.badge_label, c.want_label);
        EXPECT_EQ(kept.badge_mode, c.want_mode);
    }
    // Of the five colours only #0ABC0D is recorded as custom; preset matches are not added.
    EXPECT_EQ(stored().custom_colors, std::vector<std::string>{"#0ABC0D"});
}

TEST_F(InstanceOperations, CreateStampsTheTimeText) {
    // The fake clock's text is stored as given, without being parsed.
    fake_.now = "未知时间";
    EXPECT_EQ(create("工作").created_at, "未知时间");
    EXPECT_EQ(stored().instances[0].created_at, "未知时间");
}

TEST_F(InstanceOperations, CreateRefusalsLeaveNothing) {
    create("Work");
    const std::string before = store_bytes();
    EXPECT_EQ(create_instance_body("Work", {}, {}, {}, fake_.services()).error(), kDuplicateName);
    // The lowercase twin is accepted, and that save is why before and after_second differ.
    EXPECT_TRUE(create_instance_body("work", {}, {}, {}, fake_.services()).has_value());  // names are case-sensitive
    const std::string after_second = store_bytes();
    EXPECT_EQ(create_instance_body(" ", {}, {}, {}, fake_.services()).error(), "请填写分身名称");
    // With no WeChat found, create refuses before saving anything.
    fake_.wechat_found = false;
    EXPECT_EQ(create_instance_body("家", {}, {}, {}, fake_.services()).error(), kNoWechatForCreate);
    EXPECT_EQ(store_bytes(), after_second);
    EXPECT_NE(before, after_second);

    fake_.wechat_found = true;
    // A failed save returns the write error and leaves the bytes written after the second create.
    block_saves();
    EXPECT_TRUE(create_instance_body("家", {}, {}, {}, fake_.services()).error().starts_with("写入配置失败："));
    EXPECT_EQ(store_bytes(), after_second);
    // No refusal or failure here reaches the fake system, so create touches nothing outside the
    // store.
    EXPECT_TRUE(fake_.log.empty());
}

TEST_F(InstanceOperations, CreateOnADamagedStoreFailsAndKeepsIt) {
    damage_store();
    // Create must not replace an unreadable store with a fresh one.
    EXPECT_TRUE(create_instance_body("工作", {}, {}, {}, fake_.services()).error().starts_with("配置文件损坏："));
    EXPECT_EQ(store_bytes(), "{");
}

TEST_F(InstanceOperations, CreatePassesOverIdsAHandEditedCounterWouldRepeat) {
    ASSERT_TRUE(fs::create_directories(appdata_.data_dir()).has_value());
    // next_index 3 collides with tq3 and tq4, so create skips to tq5 and leaves the counter one
    // past it, at 6.
    ASSERT_TRUE(fs::write_all(store_file(), R"({"next_index": 3, "instances": [
        {"id": "tq3", "name": "a", "index": 3, "bundle_id": "win3", "app_path": "", "created_at": ""},
        {"id": "tq4", "name": "b", "index": 4, "bundle_id": "win4", "app_path": "", "created_at": ""}]})")
                    .has_value());
    EXPECT_EQ(create("c").id, "tq5");
    EXPECT_EQ(stored().next_index, 6u);

    // 4294967295 is the largest 32-bit unsigned value, so tq4294967295 is the last id before the
    // counter wraps.
    ASSERT_TRUE(fs::write_all(store_file(), R"({"next_index": 4294967295, "instances": [
        {"id": "tq2", "name": "a", "index": 2, "bundle_id": "win2", "app_path": "", "created_at": ""}]})")
                    .has_value());
    EXPECT_EQ(create("top").id, "tq4294967295");
    EXPECT_EQ(create("wrapped").id, "tq3");  // the counter wrapped: loads as 2, tq2 is taken
}

// ---- rename

class RenameInstance : public InstanceOperations {
protected:
    // Starts each test with tq2 named 工作, with custom colour #0ABC0D and label W, and tq3 named 家.
    // The log is cleared so only the test's own calls are seen.
    void SetUp() override {
        create("工作", "#0abc0d", "W");
        create("家");
        fake_.log.clear();
    }
};

TEST_F(RenameInstance, RedrawsSavesAndMovesItsOwnShortcut) {
    // desktop maps a shortcut's name to the id that owns it; an empty id is a file of no instance.
    fake_.desktop["工作"] = "tq2";
    auto view = rename_instance_body("tq2", " 学习 ", fake_.services());
    ASSERT_TRUE(view.has_value()) << view.error();
    EXPECT_EQ(view->name, "学习");
    EXPECT_TRUE(view->has_shortcut);
    EXPECT_EQ(stored().instances[0].name, "学习");
    // The icon is redrawn as tq2-1.ico, a shortcut under the new name is written pointing at it,
    // and only then is the old shortcut removed.
    EXPECT_EQ(fake_.log, (Log{"icon tq2-1.ico 学习 #0ABC0D W text", "shortcut 学习 tq2 tq2-1.ico", "remove shortcut 工作"}));
}

TEST_F(RenameInstance, WithoutAShortcutIgnoresAForeignFileOfTheNewName) {
    // tq2 owns no shortcut, so none is made and the foreign 学习 file is neither refused nor
    // touched.
    fake_.desktop["学习"] = "";
    ASSERT_TRUE(rename_instance_body("tq2", "学习", fake_.services()).has_value());
    EXPECT_EQ(fake_.log, (Log{"icon tq2-1.ico 学习 #0ABC0D W text"}));
    EXPECT_EQ(fake_.desktop.at("学习"), "");
}

TEST_F(RenameInstance, RefusalsChangeNothing) {
    fake_.desktop["工作"] = "tq2";
    fake_.desktop["学习"] = "";  // the user's own file
    const std::string before = store_bytes();
    // The foreign-file refusal applies here only because tq2 owns a shortcut that would have to
    // move onto the name 学习.
    const std::pair<std::pair<std::string_view, std::string_view>, std::string> cases[] = {
        {{"tq2", "微信"}, "请不要用和官方微信相同的名字，以免搞混"},
        {{"tq2", "家"}, std::string(kDuplicateName)},
        {{"tq9", "家"}, std::string(kDuplicateName)},  // the duplicate check comes before the lookup
        {{"tq9", "新"}, std::string(kNotFound)},
        {{"tq2", "学习"},
         "桌面上已经有一个叫「学习」的快捷方式，不是Tessaro放的。换个名字，或先把桌面上那个改个名再试"},
    };
    for (auto [args, text] : cases) {
        EXPECT_EQ(rename_instance_body(args.first, args.second, fake_.services()).error(), text) << args.second;
    }
    EXPECT_EQ(store_bytes(), before);
    // Every refusal happens before any icon or shortcut call.
    EXPECT_TRUE(fake_.log.empty());
}

TEST_F(RenameInstance, TheCurrentNameAnswersAtOnce) {
    // The trimmed name equals the current one, so the call returns at once and blocked saves
    // cannot fail it.
    block_saves();  // nothing may even try to save
    fake_.desktop["工作"] = "tq2";
    auto view = rename_instance_body("tq2", "\u3000工作 ", fake_.services());
    ASSERT_TRUE(view.has_value()) << view.error();
    EXPECT_EQ(view->name, "工作");
    EXPECT_TRUE(fake_.log.empty());
}

TEST_F(RenameInstance, FailedRedrawStillRenamesAndTheShortcutGoesWithoutIcon) {
    fake_.desktop["工作"] = "tq2";
    // A failed icon draw is not an error: the rename is saved and the shortcut is written with no
    // icon, logged as -.
    fake_.icon_error = "没有找到官方微信，画不了图标";
    ASSERT_TRUE(rename_instance_body("tq2", "学习", fake_.services()).has_value());
    EXPECT_EQ(fake_.log, (Log{"shortcut 学习 tq2 -", "remove shortcut 工作"}));
}

TEST_F(RenameInstance, FailedSaveKeepsTheNewIconOnly) {
    fake_.desktop["工作"] = "tq2";
    const std::string before = store_bytes();
    // The icon is drawn before saving, so a failed save leaves the new icon file but neither the
    // new name nor any shortcut move.
    block_saves();
    EXPECT_TRUE(rename_instance_body("tq2", "学习", fake_.services()).error().starts_with("写入配置失败："));
    EXPECT_EQ(store_bytes(), before);
    EXPECT_EQ(fake_.log, (Log{"icon tq2-1.ico 学习 #0ABC0D W text"}));
    EXPECT_EQ(fake_.desktop.at("工作"), "tq2");
}

TEST_F(RenameInstance, FailedShortcutKeepsTheNewNameAndTheOldShortcut) {
    fake_.desktop["工作"] = "tq2";
    // The save comes before the shortcut step, so a shortcut failure is reported with a prefix
    // while the new name stays and the old shortcut remains.
    fake_.shortcut_error = "没有找到桌面文件夹";
    EXPECT_EQ(rename_instance_body("tq2", "学习", fake_.services()).error(),
              "名字改好了，但桌面快捷方式没跟着改：没有找到桌面文件夹");
    EXPECT_EQ(stored().instances[0].name, "学习");
    EXPECT_EQ(fake_.desktop.at("工作"), "tq2");
}

TEST_F(RenameInstance, ACaseOnlyRenameKeepsTheRewrittenShortcut) {
    // Work becomes tq4 with an automatic green; its shortcut is recorded under the lowercase
    // spelling.
    create("Work");
    fake_.desktop["work"] = "tq4";
    fake_.log.clear();
    ASSERT_TRUE(rename_instance_body("tq4", "WORK", fake_.services()).has_value());
    EXPECT_EQ(fake_.owner("WORK"), "tq4");
    // The names differ only in case, so no removal follows the rewrite and WORK is owned by tq4.
    EXPECT_EQ(fake_.log, (Log{"icon tq4-1.ico WORK green  text", "shortcut WORK tq4 tq4-1.ico"}));
}

// ---- icon settings

TEST_F(RenameInstance, SetIconRedrawsBeforeSavingAndRewritesTheShortcut) {
    fake_.desktop["工作"] = "tq2";
    // The hex is upper-cased and the full label is saved, but the view shows only its first two
    // characters. The new custom colour is appended after #0ABC0D.
    auto view = set_instance_icon_body("tq2", "#123abc", "家人们", "none", fake_.services());
    ASSERT_TRUE(view.has_value()) << view.error();
    EXPECT_EQ(view->color, "#123ABC");
    EXPECT_EQ(view->badge_mode, "none");
    EXPECT_EQ(view->effective_label, "家人");
    auto store = stored();
    EXPECT_EQ(store.instances[0].badge_label, "家人们");
    EXPECT_EQ(store.custom_colors, (std::vector<std::string>{"#0ABC0D", "#123ABC"}));
    // The redraw is logged before the shortcut rewrite, with the label and mode as given.
    EXPECT_EQ(fake_.log, (Log{"icon tq2-1.ico 工作 #123ABC 家人们 none", "shortcut 工作 tq2 tq2-1.ico"}));

    // Preset names must match in case, while an inexact badge mode such as NONE falls back to
    // text.
    EXPECT_EQ(set_instance_icon_body("tq3", "CYAN", "", "NONE", fake_.services()).error(), kUnknownColor);
    ASSERT_TRUE(set_instance_icon_body("tq3", "cyan", "", "NONE", fake_.services()).has_value());
    EXPECT_EQ(stored().instances[1].badge_mode, "text");
}

TEST_F(RenameInstance, SetIconFailuresByStep) {
    const std::string before = store_bytes();
    // The lookup fails first. An icon failure then returns the icon's own text and saves neither
    // the settings nor the colour.
    EXPECT_EQ(set_instance_icon_body("tq9", "red", "", "text", fake_.services()).error(), kNotFound);
    fake_.icon_error = "没有找到官方微信，画不了图标";
    EXPECT_EQ(set_instance_icon_body("tq2", "#777777", "", "text", fake_.services()).error(), *fake_.icon_error);
    EXPECT_EQ(store_bytes(), before);  // neither the settings nor the custom colour
    EXPECT_TRUE(fake_.log.empty());

    fake_.icon_error.reset();
    // With the icon already drawn, a failed save still leaves that file, logged with the preset
    // key red and an empty label.
    block_saves();
    EXPECT_TRUE(set_instance_icon_body("tq2", "red", "", "text", fake_.services()).error().starts_with("写入配置失败："));
    EXPECT_EQ(store_bytes(), before);
    EXPECT_EQ(fake_.log, (Log{"icon tq2-1.ico 工作 red  text"}));  // the new icon file stays installed
}

TEST_F(InstanceOperations, SetIconChecksTheColourBeforeReadingTheStore) {
    // Colour checking comes before the store read: the invalid #abc is refused even on a damaged
    // store, while a valid colour reaches the damage error.
    damage_store();
    EXPECT_EQ(set_instance_icon_body("tq2", "#abc", "", "text", fake_.services()).error(), kUnknownColor);
    EXPECT_TRUE(set_instance_icon_body("tq2", "red", "", "text", fake_.services()).error().starts_with("配置文件损坏："));
}

TEST_F(RenameInstance, FailedShortcutRewriteKeepsTheSavedSettings) {
    fake_.desktop["工作"] = "tq2";
    // The settings are saved before the shortcut rewrite, so its failure carries a prefix and the
    // colour stays red.
    fake_.shortcut_error = "创建快捷方式中断";
    EXPECT_EQ(set_instance_icon_body("tq2", "red", "", "text", fake_.services()).error(),
              "图标换好了，但桌面快捷方式没跟着换：创建快捷方式中断");
    EXPECT_EQ(stored().instances[0].color, "red");
}

// ---- delete

TEST_F(RenameInstance, DeleteStopsThenSavesThenClearsTraces) {
    // tq2 is running, both ids have profile data, and tq2 owns the 工作 shortcut.
    fake_.running = {"tq2"};
    fake_.profiles = {"tq2", "tq3"};
    fake_.desktop["工作"] = "tq2";
    ASSERT_TRUE(delete_instance("tq2", false, fake_.services()).has_value());
    // Stop comes first, then the process record is forgotten, and the shortcut and icons go; the
    // profile stays because the flag was false.
    EXPECT_EQ(fake_.log, (Log{"stop tq2", "forget tq2", "remove shortcut 工作", "remove icons tq2"}));
    EXPECT_TRUE(fake_.profiles.contains("tq2"));  // chat data stays unless asked for
    ASSERT_EQ(stored().instances.size(), 1u);

    fake_.log.clear();
    ASSERT_TRUE(delete_instance("tq3", true, fake_.services()).has_value());
    // With the flag true the profile goes last. tq3 owns no shortcut, so none is removed, and stop
    // is still called although tq3 was not running.
    EXPECT_EQ(fake_.log, (Log{"stop tq3", "forget tq3", "remove icons tq3", "delete profile tq3"}));
    EXPECT_FALSE(fake_.profiles.contains("tq3"));
    EXPECT_TRUE(stored().instances.empty());
}

TEST_F(RenameInstance, DeleteFailuresByStep) {
    const std::string before = store_bytes();
    EXPECT_EQ(delete_instance("tq9", true, fake_.services()).error(), kNotFound);
    // A lock failure is reported with a prefix and a stop failure with its own text; neither
    // changes the store or reaches the log.
    fake_.lock_error = "等待的操作过时。 (os error 258)";
    EXPECT_EQ(delete_instance("tq2", true, fake_.services()).error(), "锁定配置失败：等待的操作过时。 (os error 258)");
    fake_.lock_error.reset();
    fake_.stop_error = "这个分身的微信没能退出，请在任务栏右下角的微信图标上手动退出";
    EXPECT_EQ(delete_instance("tq2", true, fake_.services()).error(), *fake_.stop_error);
    EXPECT_EQ(store_bytes(), before);
    EXPECT_TRUE(fake_.log.empty());

    fake_.stop_error.reset();
    // The stop succeeds and then the save fails, so only the stop is logged and no trace is
    // cleared.
    block_saves();
    EXPECT_TRUE(delete_instance("tq2", true, fake_.services()).error().starts_with("写入配置失败："));
    EXPECT_EQ(store_bytes(), before);
    EXPECT_EQ(fake_.log, Log{"stop tq2"});
}

// With the process map unreadable nobody knows whether WeChat still writes into the profile.
TEST_F(RenameInstance, DeleteWithAProcessMapThatCannotBeReadRemovesNothing) {
    // A folder in place of windows_pids.json makes the real stop step fail to read the process
    // map.
    ASSERT_TRUE(fs::create_directories(appdata_.data_dir() / "windows_pids.json").has_value());
    InstanceServices services = fake_.services();
    // Only the stop step is real; every other service stays fake.
    services.stop_process = [](const std::string& id) { return runtime::stop_instance_process(id); };
    const std::string before = store_bytes();
    auto deleted = delete_instance("tq2", true, services);
    ASSERT_FALSE(deleted.has_value());
    EXPECT_TRUE(deleted.error().starts_with("读取微信进程记录失败：")) << deleted.error();
    EXPECT_EQ(store_bytes(), before);
    EXPECT_TRUE(fake_.log.empty());  // no record, trace or profile removed
}

TEST_F(RenameInstance, LockedProfileFolderIsTheErrorYetTheInstanceIsGone) {
    // The profile failure becomes the error even though the record is already removed from the
    // store and every trace cleared.
    fake_.profile_notice = "分身已删除，但它的聊天记录目录被微信的后台程序占用……";
    EXPECT_EQ(delete_instance("tq2", true, fake_.services()).error(), *fake_.profile_notice);
    ASSERT_EQ(stored().instances.size(), 1u);
    EXPECT_EQ(stored().instances[0].id, "tq3");
    EXPECT_EQ(fake_.log, (Log{"stop tq2", "forget tq2", "remove icons tq2", "delete profile tq2"}));
}

// A hand-edited store may hold an id twice; deleting it must not leave the second record
// behind as a ghost that points at a stopped, forgotten instance.
TEST_F(InstanceOperations, DeleteRemovesEveryRecordOfTheId) {
    ASSERT_TRUE(fs::create_directories(appdata_.data_dir()).has_value());
    // tq2 appears twice, under the names a and c.
    ASSERT_TRUE(fs::write_all(store_file(), R"({"next_index": 4, "instances": [
        {"id": "tq2", "name": "a", "index": 2, "bundle_id": "win2", "app_path": "", "created_at": ""},
        {"id": "tq3", "name": "b", "index": 3, "bundle_id": "win3", "app_path": "", "created_at": ""},
        {"id": "tq2", "name": "c", "index": 2, "bundle_id": "win2", "app_path": "", "created_at": ""}]})")
                    .has_value());
    fake_.desktop["a"] = "tq2";
    ASSERT_TRUE(delete_instance("tq2", false, fake_.services()).has_value());
    auto left = stored().instances;
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, "tq3");
    // The traces are cleared once, under the first record's name.
    EXPECT_EQ(fake_.log, (Log{"stop tq2", "forget tq2", "remove shortcut a", "remove icons tq2"}));
}

// A damaged store makes delete refuse before stopping the running tq2.
TEST_F(InstanceOperations, DeleteOnADamagedStoreStopsNothing) {
    damage_store();
    fake_.running = {"tq2"};
    EXPECT_TRUE(delete_instance("tq2", true, fake_.services()).error().starts_with("配置文件损坏："));
    EXPECT_TRUE(fake_.log.empty());
}

}  // namespace
}  // namespace tessaro::app
