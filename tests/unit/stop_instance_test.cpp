/*
 * Drives stop_instance_process through a scripted StopSteps fake whose liveness answers run out
 * after a set count, and checks both the log of steps taken and the pid map left behind. The
 * fake's is_alive, taskkill and sleep all append to one log, so each expected log pins the exact
 * order: a first look, a plain taskkill, up to twelve 250 ms checks, then a forced taskkill and a
 * 500 ms wait. The map checks show that only the stopped id's entry for the stopped pid is
 * dropped, and only once the process is gone. StopInstanceCommand covers the store lookup that
 * stop_instance does before any of this.
 */
#include "runtime/stop_instance.h"

#include <gtest/gtest.h>

#include <vector>

#include "store/store.h"
#include "runtime/process_map.h"
#include "test_env.h"

namespace tessaro::runtime {
namespace {

using namespace std::chrono_literals;

// Compared exactly in SurvivingTheForcedRequestKeepsTheEntry, so any change to the wording must be
// made in both places.
constexpr std::string_view kStillRunning = "这个分身的微信没能退出，请在任务栏右下角的微信图标上手动退出";

// A WeChat that stays alive for a number of checks, and the log of what the stop did to it.
struct FakeWeChat {
    std::uint32_t pid = 4242;
    int alive_checks = 0;  // how many is_alive calls still answer true
    std::vector<std::string> log;

    // Every lambda captures this, so the returned steps must not outlive the fake; is_alive and
    // taskkill also fail the test if asked about any pid but the remembered one.
    StopSteps steps() {
        return StopSteps{
            .is_alive =
                [this](std::uint32_t asked) {
                    EXPECT_EQ(asked, pid);
                    bool alive = alive_checks > 0;
                    // Each true answer uses up one check: with alive_checks = 4 the log gets four
                    // "alive", then "gone" on every later call.
                    if (alive) --alive_checks;
                    log.push_back(alive ? "alive" : "gone");
                    return alive;
                },
            .taskkill =
                [this](std::uint32_t asked, bool forced) {
                    EXPECT_EQ(asked, pid);
                    log.push_back(forced ? "taskkill /F" : "taskkill");
                },
            .sleep = [this](std::chrono::milliseconds wait) { log.push_back("sleep " + std::to_string(wait.count())); },
        };
    }
};

// Appends unit to head the given number of times, then tail; for example repeated({"a"}, 2, {"b"},
// {"c"}) gives a, b, b, c.
std::vector<std::string> repeated(std::vector<std::string> head, int times, std::vector<std::string> unit,
                                  std::vector<std::string> tail) {
    for (int i = 0; i < times; ++i) head.insert(head.end(), unit.begin(), unit.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

class StopInstanceProcess : public ::testing::Test {
protected:
    // The pid map file sits in the scoped data folder, so each test starts without one.
    fs::Path file() const { return app_data_.data_dir() / "windows_pids.json"; }
    test::ScopedAppData app_data_;
    FakeWeChat wechat_;
};

TEST_F(StopInstanceProcess, NoEntrySucceedsAtOnceAndLeavesTheFile) {
    // An id with no entry and no file succeeds without running a single step and without creating
    // the file.
    ASSERT_TRUE(stop_instance_process("tq2", wechat_.steps()).has_value());
    EXPECT_TRUE(wechat_.log.empty());
    EXPECT_FALSE(fs::has_metadata(file()));

    remember_instance_pid("tq3", 7);
    // The odd spacing would not survive a rewrite, so the exact bytes read back show that stopping
    // an id absent from the map leaves the file untouched.
    ASSERT_TRUE(fs::write_all(file(), " {\"tq3\":7} ").has_value());
    ASSERT_TRUE(stop_instance_process("tq2", wechat_.steps()).has_value());
    EXPECT_EQ(fs::read_all(file()).value(), " {\"tq3\":7} ");
}

// Whether WeChat runs is not known: success would let a delete remove a profile still in use.
TEST_F(StopInstanceProcess, AMapThatCannotBeReadIsAnErrorNotSuccess) {
    ASSERT_TRUE(fs::create_directories(file()).has_value());  // a folder where the file should be
    auto stopped = stop_instance_process("tq2", wechat_.steps());
    ASSERT_FALSE(stopped.has_value());
    EXPECT_TRUE(stopped.error().starts_with("读取微信进程记录失败：")) << stopped.error();
    // Since the map could not be read, not even the first look runs.
    EXPECT_TRUE(wechat_.log.empty());
}

TEST_F(StopInstanceProcess, ProcessThatIsNoLongerWeChatIsForgottenWithoutTaskkill) {
    remember_instance_pid("tq2", wechat_.pid);
    remember_instance_pid("tq3", 99);
    ASSERT_TRUE(stop_instance_process("tq2", wechat_.steps()).has_value());
    // The first look already answers gone, so no taskkill is sent; the entry for tq2 is dropped
    // and tq3's is kept.
    EXPECT_EQ(wechat_.log, std::vector<std::string>{"gone"});
    EXPECT_EQ(read_pid_map(), (PidMap{{"tq3", 99}}));
}

TEST_F(StopInstanceProcess, PoliteRequestThatWorksWithinTheChecks) {
    remember_instance_pid("tq2", wechat_.pid);
    remember_instance_pid("tq3", 99);
    wechat_.alive_checks = 4;  // the first look, then three checks
    ASSERT_TRUE(stop_instance_process("tq2", wechat_.steps()).has_value());
    // Trace: the first look answers alive (3 left) and the plain taskkill follows; three checks
    // answer alive, each followed by a 250 ms sleep, and the fourth check answers gone.
    EXPECT_EQ(wechat_.log, repeated({"alive", "taskkill"}, 3, {"alive", "sleep 250"}, {"gone"}));
    EXPECT_EQ(read_pid_map(), (PidMap{{"tq3", 99}}));
}

TEST_F(StopInstanceProcess, TwelveChecksThenTheForcedRequest) {
    remember_instance_pid("tq2", wechat_.pid);
    // The twelve checks at 250 ms make a 3000 ms polite wait; the fourteenth answer is the look
    // after it, which triggers the forced request, and the process is gone after the 500 ms sleep.
    wechat_.alive_checks = 1 + 12 + 1;  // survives the whole polite wait
    ASSERT_TRUE(stop_instance_process("tq2", wechat_.steps()).has_value());
    EXPECT_EQ(wechat_.log, repeated({"alive", "taskkill"}, 12, {"alive", "sleep 250"},
                                    {"alive", "taskkill /F", "sleep 500", "gone"}));
    // An empty map: the only entry was removed once the process was gone.
    EXPECT_EQ(read_pid_map(), PidMap{});
}

// The id stays this process's from the first look to the forced request, so the tree taskkill ends
// can never be a stranger's that took the id after WeChat ended.
TEST_F(StopInstanceProcess, TheProcessIsHeldFromTheFirstLookToTheLastRequest) {
    remember_instance_pid("tq2", wechat_.pid);
    wechat_.alive_checks = 1 + 12 + 1;
    StopSteps steps = wechat_.steps();
    // A shared_ptr with a null pointer still calls its deleter when the last copy goes, so "let
    // go" marks the moment the stop releases its hold.
    steps.hold = [this](std::uint32_t asked) {
        EXPECT_EQ(asked, wechat_.pid);
        wechat_.log.push_back("hold");
        return std::shared_ptr<void>(nullptr, [this](void*) { wechat_.log.push_back("let go"); });
    };
    ASSERT_TRUE(stop_instance_process("tq2", steps).has_value());
    // hold comes before the first look, and "let go" only after the final "gone", so the hold
    // spans every taskkill.
    EXPECT_EQ(wechat_.log, repeated({"hold", "alive", "taskkill"}, 12, {"alive", "sleep 250"},
                                    {"alive", "taskkill /F", "sleep 500", "gone", "let go"}));
}

TEST_F(StopInstanceProcess, SurvivingTheForcedRequestKeepsTheEntry) {
    remember_instance_pid("tq2", wechat_.pid);
    // Far more answers than the stop ever asks for, so the process outlives the forced request.
    wechat_.alive_checks = 1000;
    auto stopped = stop_instance_process("tq2", wechat_.steps());
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), kStillRunning);
    // The entry still records the pid after the failure.
    EXPECT_EQ(instance_pid("tq2"), wechat_.pid);
}

TEST_F(StopInstanceProcess, EntriesWrittenDuringTheWaitSurviveTheRemoval) {
    remember_instance_pid("tq2", wechat_.pid);
    wechat_.alive_checks = 2;
    StopSteps steps = wechat_.steps();
    auto plain_taskkill = steps.taskkill;
    // Writes two entries between the plain taskkill and the removal, as a concurrent launch would.
    steps.taskkill = [&](std::uint32_t pid, bool forced) {
        plain_taskkill(pid, forced);
        remember_instance_pid("tq5", 55);  // another launch meanwhile
        remember_instance_pid("tq2", 77);  // and one of this id that did not wait its turn
    };
    ASSERT_TRUE(stop_instance_process("tq2", steps).has_value());
    // Only the tq2 entry that still held the stopped pid is removed; tq2's new pid 77 and tq5 both
    // survive.
    EXPECT_EQ(read_pid_map(), (PidMap{{"tq2", 77}, {"tq5", 55}}));
}

class StopInstanceCommand : public ::testing::Test {
protected:
    // Saves a store holding a single instance; stop_instance looks the id up there before it
    // touches the pid map.
    void store_instance(const std::string& id) {
        store::InstanceStore store;
        store::Instance instance;
        instance.id = id;
        instance.name = "工作";
        instance.index = 2;
        instance.bundle_id = "win2";
        store.instances.push_back(instance);
        ASSERT_TRUE(store::save_store(store).has_value());
    }
    test::ScopedAppData app_data_;
};

TEST_F(StopInstanceCommand, InstanceMissingFromTheStoreTouchesNothing) {
    store_instance("tq2");
    remember_instance_pid("tq3", 1);
    auto stopped = stop_instance("tq3");
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), "找不到这个分身，可能已经被删了");
    // The lookup error comes first, and tq3's map entry is left as it was.
    EXPECT_EQ(instance_pid("tq3"), 1u);
}

TEST_F(StopInstanceCommand, UnreadableStoreGivesItsError) {
    ASSERT_TRUE(fs::create_directories(app_data_.data_dir()).has_value());
    // A lone "{" is truncated JSON, so the load fails with the damaged-file prefix.
    ASSERT_TRUE(fs::write_all(app_data_.data_dir() / "instances.json", "{").has_value());
    auto stopped = stop_instance("tq2");
    ASSERT_FALSE(stopped.has_value());
    EXPECT_TRUE(stopped.error().starts_with("配置文件损坏：")) << stopped.error();
}

}  // namespace
}  // namespace tessaro::runtime
