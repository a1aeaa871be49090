// Opens, stops and deletes of one instance that cross: each takes the instance's profile lock before
// it reads the store or the process map, so one WeChat runs per instance, it is the one recorded, and
// a successful delete leaves none running. A launch here is a stand-in that reads the map, "starts" a
// WeChat and records it, as the real one does, and can be held in flight between the two.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "app/instance_operations.h"
#include "app/open_instance.h"
#include "fake_instance_services.h"
#include "joined_thread.h"
#include "runtime/process_map.h"
#include "runtime/stop_instance.h"
#include "test_env.h"
#include "two_instances.h"

namespace tessaro::app {
namespace {

// A bound for a hang only: a correct run never waits for it.
constexpr std::chrono::seconds kHang{60};

// A one-way flag that threads wait on.
class Flag {
public:
    void raise() {
        std::lock_guard g(lock_);
        raised_ = true;
        changed_.notify_all();
    }
    bool wait() {
        std::unique_lock g(lock_);
        return changed_.wait_for(g, kHang, [&] { return raised_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool raised_ = false;
};

class CrossingOperations : public ::testing::Test {
protected:
    CrossingOperations() {
        (void)fs::create_directories(app_data_.data_dir());
        EXPECT_TRUE(fs::write_all(app_data_.data_dir() / "instances.json", test::kTwoInstancesJson).has_value());
    }

    // The open of one caller; asking_ is raised as it asks for the profile lock.
    OpenSteps open_steps(Flag* asking) {
        OpenSteps steps;
        steps.lock_profile = [asking](std::string_view id) {
            if (asking) asking->raise();
            return runtime::lock_instance_profile(id);
        };
        steps.find_wechat = [] { return std::optional<fs::Path>(fs::from_utf8("C:/WeChat/Weixin.exe")); };
        steps.launch = [this](runtime::ProfileLock, std::string_view id, std::string_view, const fs::Path&) {
            return launch(std::string(id));
        };
        return steps;
    }

    // What the real launch does with the map: a live recorded WeChat is brought forward; else one is
    // started and recorded. The first start waits in flight until release_.
    Status launch(const std::string& id) {
        auto recorded = runtime::recorded_pid(id);
        if (!recorded) return fail("map unreadable");
        {
            std::lock_guard g(lock_);
            if (*recorded && alive_.contains(**recorded)) {
                log_.push_back("focus " + std::to_string(**recorded));
                return {};
            }
        }
        bool first = false;
        {
            std::lock_guard g(lock_);
            first = !held_once_;
            held_once_ = true;
        }
        if (first) {
            in_flight_.raise();
            EXPECT_TRUE(release_.wait()) << "the launch was never released";
        }
        std::uint32_t pid = 0;
        {
            std::lock_guard g(lock_);
            pid = next_pid_++;
            alive_.insert(pid);
            log_.push_back("start " + std::to_string(pid));
        }
        if (!runtime::remember_instance_pid(id, pid)) return fail("not recorded");
        return {};
    }

    // The real stop over the process map, with a WeChat that ends at the polite request.
    InstanceServices delete_services(Flag* asking) {
        InstanceServices services = fake_.services();
        auto lock = services.lock_profile;
        services.lock_profile = [asking, lock](std::string_view id) {
            if (asking) asking->raise();
            return lock(id);
        };
        services.stop_process = [this](const std::string& id) {
            runtime::StopSteps steps{
                .is_alive = [this](std::uint32_t pid) {
                    std::lock_guard g(lock_);
                    return alive_.contains(pid);
                },
                .taskkill = [this](std::uint32_t pid, bool) {
                    std::lock_guard g(lock_);
                    alive_.erase(pid);
                    log_.push_back("stop " + std::to_string(pid));
                },
                .sleep = [](std::chrono::milliseconds) {},
            };
            return runtime::stop_instance_process(id, steps);
        };
        services.forget_pid = [](const std::string& id) { (void)runtime::forget_instance_pid(id); };
        return services;
    }

    // What ends a thread held at release_ when its test bails out early.
    std::function<void()> released() {
        return [this] { release_.raise(); };
    }

    std::vector<std::string> log() {
        std::lock_guard g(lock_);
        return log_;
    }
    std::set<std::uint32_t> alive() {
        std::lock_guard g(lock_);
        return alive_;
    }

    test::ScopedAppData app_data_;
    test::FakeSystem fake_;
    Flag in_flight_, release_;
    std::mutex lock_;
    std::set<std::uint32_t> alive_;
    std::vector<std::string> log_;
    std::uint32_t next_pid_ = 100;
    bool held_once_ = false;
};

TEST_F(CrossingOperations, TwoOpensStartOneWeChatAndTheOtherBringsItForward) {
    Status first, second;
    test::JoinedThread a([&] { first = open_instance("tq2", open_steps(nullptr)); }, released());
    ASSERT_TRUE(in_flight_.wait());
    Flag asking;
    std::thread b([&] { second = open_instance("tq2", open_steps(&asking)); });
    EXPECT_TRUE(asking.wait());
    release_.raise();
    a.join();
    b.join();
    EXPECT_TRUE(first) << first.error();
    EXPECT_TRUE(second) << second.error();
    EXPECT_EQ(log(), (std::vector<std::string>{"start 100", "focus 100"}));
    EXPECT_EQ(runtime::instance_pid("tq2"), 100u);
}

TEST_F(CrossingOperations, ADeleteCrossingALaunchStopsTheWeChatItRecorded) {
    Status opened, deleted;
    test::JoinedThread a([&] { opened = open_instance("tq2", open_steps(nullptr)); }, released());
    ASSERT_TRUE(in_flight_.wait());
    Flag asking;
    std::thread b([&] { deleted = delete_instance("tq2", true, delete_services(&asking)); });
    EXPECT_TRUE(asking.wait());
    release_.raise();
    a.join();
    b.join();
    EXPECT_TRUE(opened) << opened.error();
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(log(), (std::vector<std::string>{"start 100", "stop 100"}));
    EXPECT_TRUE(alive().empty());
    EXPECT_EQ(runtime::read_pid_map(), runtime::PidMap{});
    auto store = store::load_store();
    ASSERT_TRUE(store);
    EXPECT_FALSE(store::find_instance(*store, "tq2"));
}

TEST_F(CrossingOperations, AnOpenThatWaitedForADeleteFindsTheInstanceGone) {
    Flag deleting;
    InstanceServices services = delete_services(nullptr);
    auto remove = services.delete_profile;
    services.delete_profile = [&](std::string_view id) {
        deleting.raise();
        EXPECT_TRUE(release_.wait());
        return remove(id);
    };
    Status opened, deleted;
    test::JoinedThread b([&] { deleted = delete_instance("tq2", true, services); }, released());
    ASSERT_TRUE(deleting.wait());
    Flag asking;
    std::thread a([&] { opened = open_instance("tq2", open_steps(&asking)); });
    EXPECT_TRUE(asking.wait());
    release_.raise();
    a.join();
    b.join();
    EXPECT_TRUE(deleted) << deleted.error();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "找不到这个分身，可能已经被删了");
    EXPECT_TRUE(log().empty());  // nothing started
}

// The stop command's own lock: it cannot be watched asking for it, so a broken order shows only when
// the stop reads the map before the launch records; a sound one passes whichever comes first.
TEST_F(CrossingOperations, AStopCrossingALaunchLeavesNoEntryBehind) {
    Status opened, stopped;
    test::JoinedThread a([&] { opened = open_instance("tq2", open_steps(nullptr)); }, released());
    ASSERT_TRUE(in_flight_.wait());
    std::thread b([&] { stopped = runtime::stop_instance("tq2"); });
    release_.raise();
    a.join();
    b.join();
    EXPECT_TRUE(opened) << opened.error();
    EXPECT_TRUE(stopped) << stopped.error();
    // The stand-in's WeChat is no process of this system, so the stop finds it ended and forgets it.
    EXPECT_EQ(runtime::read_pid_map(), runtime::PidMap{});
}

}  // namespace
}  // namespace tessaro::app
