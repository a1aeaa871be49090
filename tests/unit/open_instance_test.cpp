/*
 * Exercises opening a stored instance, the steps that follow it, and shortcut-launch mode, with
 * every runtime step swapped for a lambda that appends a line to `log_` and returns a fixture
 * field. Each test sets those fields, calls `open_instance`, `create_shortcut_body`,
 * `after_instance_opened` or `run_shortcut_launch`, then compares the error and the log. The store
 * is a real `instances.json` in a data folder of the test's own, and the lock step still takes the
 * real profile lock. The logs pin the order the code keeps: lock, read the store, find WeChat,
 * then launch with the lock still held.
 */
#include "app/open_instance.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/shortcut_launch.h"
#include "test_env.h"
#include "two_instances.h"

namespace tessaro::app {
namespace {

using test::kTwoInstancesJson;

// The store in a data folder of the test's own, and a log of every runtime step taken.
class Opening : public testing::Test {
protected:
    // Every fake logs before it does anything else, so a step that fails still shows in the log,
    // and a step never reached leaves no line.
    Opening() {
        write_store(kTwoInstancesJson);
        // `lock_error_` fails the step before any lock is asked for. `while_locking_` runs just
        // before the real lock is taken, so a test can change the store in the gap between asking
        // for the lock and holding it.
        steps_.lock_profile = [this](std::string_view id) -> Result<runtime::ProfileLock> {
            log_.push_back("lock " + std::string(id));
            if (lock_error_) return fail(*lock_error_);
            if (while_locking_) while_locking_();
            return runtime::lock_instance_profile(id);
        };
        steps_.find_wechat = [this] {
            log_.push_back("find wechat");
            return wechat_;
        };
        // The lock arrives by value, so the launch keeps the profile lock for as long as it runs;
        // an empty one fails the check below.
        steps_.launch = [this](runtime::ProfileLock held, std::string_view id, std::string_view name,
                               const fs::Path& exe) -> Status {
            EXPECT_TRUE(held.has_value()) << "the launch runs without the profile lock";
            log_.push_back("launch " + std::string(id) + " " + std::string(name) + " " + fs::to_utf8(exe));
            return launched_;
        };
        steps_.find_icon = [this](std::string_view id) {
            log_.push_back("find icon " + std::string(id));
            return icon_;
        };
        // The instance passed in is ignored apart from its id, and `drawn_` is returned whatever
        // the instance holds.
        steps_.refresh_icon = [this](const store::Instance& instance) -> Result<fs::Path> {
            log_.push_back("draw icon " + instance.id);
            return drawn_;
        };
        // `watch_inline` and `spawn_watcher` log different texts, so the log shows which one the
        // `inline_watch` flag chose.
        steps_.watch_inline = [this](const std::string& id, const std::string& name) {
            log_.push_back("watch here " + id + " " + name);
        };
        steps_.spawn_watcher = [this](std::string id, std::string name) {
            log_.push_back("watch on a thread " + id + " " + name);
        };
    }

    // The result of `create_directories` is dropped because the folder may already exist. A failed
    // ASSERT here returns only from this helper, not from the test.
    void write_store(std::string_view text) {
        (void)fs::create_directories(app_data_.data_dir());
        ASSERT_TRUE(fs::write_all(app_data_.data_dir() / "instances.json", text).has_value());
    }

    test::ScopedAppData app_data_;
    std::optional<fs::Path> wechat_ = fs::from_utf8("C:/WeChat/Weixin.exe");
    Status launched_;
    std::optional<std::string> lock_error_;
    std::function<void()> while_locking_;  // runs as the lock is asked for, before it is had
    std::optional<fs::Path> icon_;
    Result<fs::Path> drawn_ = fs::from_utf8("C:/data/icons/tq2-9.ico");
    OpenSteps steps_;
    std::vector<std::string> log_;
};

TEST_F(Opening, LaunchesTheStoredInstanceWithItsNameAndWeChat) {
    // The name 工作 in the launch line comes from the store, not from the caller.
    ASSERT_TRUE(open_instance("tq2", steps_).has_value());
    EXPECT_EQ(log_, (std::vector<std::string>{"lock tq2", "find wechat", "launch tq2 工作 C:/WeChat/Weixin.exe"}));

    // A launch failure comes back as the open's error, word for word.
    launched_ = fail("启动微信失败：拒绝访问。 (os error 5)");
    EXPECT_EQ(open_instance("tq3", steps_).error(), "启动微信失败：拒绝访问。 (os error 5)");
}

TEST_F(Opening, FailsBeforeLaunchingWithoutInstanceWeChatOrStore) {
    // Ids are matched exactly: "TQ2" is as unknown as "tq9".
    EXPECT_EQ(open_instance("tq9", steps_).error(), "找不到这个分身，可能已经被删了");
    EXPECT_EQ(open_instance("TQ2", steps_).error(), "找不到这个分身，可能已经被删了");
    wechat_.reset();
    EXPECT_EQ(open_instance("tq2", steps_).error(), "没有找到官方微信，请先在主界面手动选择 Weixin.exe");
    write_store("{");
    // `open_instance` is called a second time only to build the failure message.
    EXPECT_TRUE(open_instance("tq2", steps_).error().starts_with("配置文件损坏：")) << open_instance("tq2", steps_).error();
    // None of the four failures above got as far as a launch.
    for (const auto& step : log_) EXPECT_FALSE(step.starts_with("launch")) << step;
}

// The store is read under the lock: an open that waited for a deletion finds the instance gone.
TEST_F(Opening, TheStoreIsReadOnlyOnceTheProfileLockIsHeld) {
    // The store is emptied between the lock request and the lock. Since only "lock tq2" is logged,
    // the store was read after the lock and the open stopped before looking for WeChat.
    while_locking_ = [this] { write_store(R"({"next_index": 4, "instances": []})"); };
    EXPECT_EQ(open_instance("tq2", steps_).error(), "找不到这个分身，可能已经被删了");
    EXPECT_EQ(log_, std::vector<std::string>{"lock tq2"});

    log_.clear();
    while_locking_ = nullptr;
    // A lock failure gets the folder-busy prefix in front of the OS text, and nothing runs after
    // it.
    lock_error_ = "等待的操作过时。 (os error 258)";
    EXPECT_EQ(open_instance("tq2", steps_).error(),
              "分身的微信目录正在删除或整理中，请稍后再打开：等待的操作过时。 (os error 258)");
    EXPECT_EQ(log_, std::vector<std::string>{"lock tq2"});
}

TEST_F(Opening, ShortcutCommandNeedsTheStoredInstance) {
    EXPECT_EQ(create_shortcut_body("tq9", steps_).error(), "找不到这个分身，可能已经被删了");
    // A top-level array counts as a corrupt store, the same as broken JSON.
    write_store("[]");
    EXPECT_TRUE(create_shortcut_body("tq2", steps_).error().starts_with("配置文件损坏："));
    // Neither failure ran any step, since the body fails on the store before calling any of them.
    EXPECT_TRUE(log_.empty());
}

TEST_F(Opening, AfterOpeningTheIconFileComesBeforeTheWatcher) {
    struct Case {
        const char* what;
        std::optional<fs::Path> icon;
        Result<fs::Path> drawn;
        bool inline_watch;
        std::vector<std::string> log;
    };
    // Reading down the cases: a present icon skips drawing, a missing one is drawn, and a failed
    // drawing is dropped without stopping the watcher. `inline_watch` alone picks between watching
    // here and watching on a thread.
    const Case cases[] = {
        {"icon file present, window mode", fs::from_utf8("C:/data/icons/tq2-1.ico"), fs::from_utf8("unused"), false,
         {"find icon tq2", "watch on a thread tq2 工作"}},
        {"icon file missing, shortcut mode", std::nullopt, fs::from_utf8("C:/data/icons/tq2-9.ico"), true,
         {"find icon tq2", "draw icon tq2", "watch here tq2 工作"}},
        {"icon cannot be drawn: the watcher still starts", std::nullopt, fail("没有找到官方微信，画不了图标"), false,
         {"find icon tq2", "draw icon tq2", "watch on a thread tq2 工作"}},
    };
    for (const Case& c : cases) {
        log_.clear();
        icon_ = c.icon;
        drawn_ = c.drawn;
        after_instance_opened("tq2", c.inline_watch, steps_);
        EXPECT_EQ(log_, c.log) << c.what;
    }
}

TEST_F(Opening, AfterOpeningAGoneInstanceOrUnreadableStoreDoesNothing) {
    // A gone instance and an unreadable store both end before even the icon is looked up.
    after_instance_opened("tq9", false, steps_);
    write_store("not json");
    after_instance_opened("tq2", true, steps_);
    EXPECT_TRUE(log_.empty());
}

// Shortcut-launch mode's paths, with the real opening replaced.
class ShortcutLaunch : public Opening {
protected:
    // The real opening and the after-open work are replaced, so only the branching of
    // `run_shortcut_launch` is under test.
    ShortcutLaunch() {
        launch_steps_.open = [this](std::string_view id) {
            log_.push_back("open " + std::string(id));
            return opened_;
        };
        launch_steps_.after_opened = [this](std::string_view id) { log_.push_back("watch here " + std::string(id)); };
        launch_steps_.show_warning = [this](std::string_view text) { log_.push_back("box " + std::string(text)); };
        launch_steps_.join_notices = [this] { log_.push_back("join notices"); };
    }

    std::vector<std::string> run(std::vector<std::string> args) {
        log_.clear();
        // `at` ends on the first "--launch", which is the switch index the function is given.
        std::size_t at = 0;
        while (args[at] != "--launch") ++at;
        run_shortcut_launch(args, at, launch_steps_);
        return log_;
    }

    Status opened_;
    ShortcutLaunchSteps launch_steps_;
};

TEST_F(ShortcutLaunch, EachPathEndsWaitingForNotices) {
    using Log = std::vector<std::string>;
    EXPECT_EQ(run({"tessaro.exe", "--launch", "tq2"}), (Log{"open tq2", "watch here tq2", "join notices"}));
    // A missing id ends in the box before any open, and the notices are still joined.
    EXPECT_EQ(run({"tessaro.exe", "--launch"}),
              (Log{"box 快捷方式缺少分身编号，请在Tessaro里重新创建快捷方式", "join notices"}));
    // Only the first switch counts, and the argument after it is the id whatever it looks like.
    EXPECT_EQ(run({"tessaro.exe", "--launch", "--launch", "tq2"}),
              (Log{"open --launch", "watch here --launch", "join notices"}));

    opened_ = fail("没有找到官方微信，请先在主界面手动选择 Weixin.exe");
    EXPECT_EQ(run({"tessaro.exe", "--launch", "tq3"}),
              (Log{"open tq3", "box 没有找到官方微信，请先在主界面手动选择 Weixin.exe", "join notices"}));
    // The open is tried even for an id that is not in the store, and its failure is then reported
    // with the deleted-instance text in place of its own message. The empty id is handled the same
    // way.
    for (std::string gone : {"tq9", "", "TQ3"}) {
        EXPECT_EQ(run({"tessaro.exe", "--launch", gone}),
                  (Log{"open " + gone, "box 这个分身已经删除了，桌面上的快捷方式可以直接删掉", "join notices"}));
    }
    // An unreadable store: its own text, not the deleted-instance one.
    write_store("{");
    opened_ = fail("配置文件损坏：x");
    // With the store unreadable, the open's own error reaches the box even for an unknown id.
    EXPECT_EQ(run({"tessaro.exe", "--launch", "tq9"}), (Log{"open tq9", "box 配置文件损坏：x", "join notices"}));
}

}  // namespace
}  // namespace tessaro::app
