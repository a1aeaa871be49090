/*
 * Drives the command dispatcher through Caller, which sends a named command with JSON arguments
 * and waits on a promise for its one reply. The tests pin exact name lookup and the size of the
 * real table. They check the wording of argument errors, which come before any body runs, and each
 * command's thread and argument order. They also cover the fixed answers of this edition and the
 * JSON form of a reply. kTestTable swaps in bodies of its own, so the runtime's handling of a
 * throwing body, bodies that wait on each other, and a reply that cannot be written can be seen
 * without real work.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "app/command_table.h"
#include "app/invoke_handler.h"
#include "test_env.h"

namespace tessaro::app {
namespace {

using nlohmann::json;

// Holds what the reply callback received: the ok flag, the reply's JSON text, and the thread the
// callback ran on, which one test compares with the test's own thread.
struct Reply {
    bool ok = false;
    std::string json_text;
    std::thread::id thread;
};

// Calls a command and waits for its one reply (main-thread commands answer before returning).
struct Caller {
    // Defaults to the real table; the tests that use kTestTable construct Caller with that table
    // instead.
    std::span<const CommandSpec> table = command_table();

    // Returns nullopt only when dispatch_command refuses the call; otherwise it blocks until the
    // reply arrives and returns it.
    std::optional<Reply> call(const std::string& name, json args = json::object()) {
        auto promise = std::make_shared<std::promise<Reply>>();
        // Counts calls of the reply callback; a second call would also make set_value throw, since
        // a promise takes only one value.
        auto replies = std::make_shared<int>(0);
        CommandCall c{name, std::move(args), nullptr, [promise, replies](bool ok, std::string text) {
                          ++*replies;
                          promise->set_value({ok, std::move(text), std::this_thread::get_id()});
                      }};
        auto future = promise->get_future();
        // A refused name gets no reply, so the future is never waited on in that case.
        if (!dispatch_command(table, c)) return std::nullopt;
        // Bounded for a hang only; a body that waits for its peers may take long on a loaded machine.
        EXPECT_EQ(future.wait_for(std::chrono::seconds(90)), std::future_status::ready) << name;
        return future.get();
    }
};

// Asserts that the reply is a failure and unwraps its payload, which must be a JSON string; any
// other payload makes parse or get throw.
std::string error_of(const Reply& r) {
    EXPECT_FALSE(r.ok) << r.json_text;
    return json::parse(r.json_text).get<std::string>();
}

// 27 is the row count of the real table. The near misses show that lookup does no trimming, case
// folding or dash-to-underscore folding, and that an empty name is not found.
TEST(CommandLayer, NamesMatchExactlyAndAllTwentySevenExist) {
    EXPECT_EQ(command_table().size(), 27u);
    Caller caller;
    for (const char* near_miss : {"List_colors", "list_colors ", " list_colors", "LIST_COLORS", "list-colors", ""}) {
        EXPECT_FALSE(caller.call(near_miss).has_value()) << near_miss;
    }
    EXPECT_EQ(command_not_found_text("List_colors"), "Command List_colors not found");
}

// Every expected text has the form invalid args `key` for command `name`: reason, and the reason
// tells a missing key apart from a wrong type and from an integer out of u32 range.
TEST(CommandLayer, ArgumentErrorsNameTheKeyAndStopBeforeTheBody) {
    struct Case {
        const char* command;
        json args;
        const char* expected;
    };
    const Case cases[] = {
        {"start_instance", json::object(),
         "invalid args `id` for command `start_instance`: command start_instance missing required key id"},
        {"delete_instance", {{"id", "tq2"}},
         "invalid args `deleteData` for command `delete_instance`: command delete_instance missing required key deleteData"},
        {"delete_instance", {{"id", "tq2"}, {"deleteData", "yes"}},
         "invalid args `deleteData` for command `delete_instance`: invalid type: string \"yes\", expected a boolean"},
        {"set_instance_icon", {{"id", "tq2"}, {"color", "red"}, {"badgeLabel", ""}, {"badgeMode", nullptr}},
         "invalid args `badgeMode` for command `set_instance_icon`: invalid type: null, expected a string"},
        {"preview_icon", {{"name", "a"}, {"label", ""}, {"color", "red"}, {"size", -1}},
         "invalid args `size` for command `preview_icon`: invalid value: integer `-1`, expected u32"},
        {"preview_icon", {{"name", "a"}, {"label", ""}, {"color", "red"}, {"size", "96"}},
         "invalid args `size` for command `preview_icon`: invalid type: string \"96\", expected u32"},
        {"preview_icon", {{"name", "a"}, {"label", ""}, {"color", "red"}, {"size", 4294967296ull}},
         "invalid args `size` for command `preview_icon`: invalid value: integer `4294967296`, expected u32"},
        {"preview_icon", {{"name", "a"}, {"label", ""}, {"color", "red"}, {"size", 2.5}},
         "invalid args `size` for command `preview_icon`: invalid type: floating point `2.5`, expected u32"},
        {"add_custom_color", {{"color", 5}},
         "invalid args `color` for command `add_custom_color`: invalid type: integer `5`, expected a string"},
        {"notification_status", json::object(),
         "invalid args `id` for command `notification_status`: command notification_status missing required key id"},
        {"collect_diagnostic", {{"action", "x"}, {"error", "y"}, {"id", 3}},
         "invalid args `id` for command `collect_diagnostic`: invalid type: integer `3`, expected a string"},
        // Arguments that are not an object read as missing keys.
        {"start_instance", json::array({"tq2"}),
         "invalid args `id` for command `start_instance`: command start_instance missing required key id"},
    };
    Caller caller;
    for (const auto& c : cases) {
        auto reply = caller.call(c.command, c.args);
        ASSERT_TRUE(reply.has_value()) << c.command;
        EXPECT_EQ(error_of(*reply), c.expected) << c.command;
    }
}

// Every row of the command table: thread, arguments in reading order, task-failure text.
TEST(CommandLayer, EachCommandReadsItsArgumentsInTableOrderOnItsThread) {
    // Kind picks the valid value an argument gets when it must read successfully.
    enum Kind { text, optional_text, optional_count, flag };
    struct Row {
        const char* command;
        CommandThread thread;
        std::vector<std::pair<const char*, Kind>> args;
        std::string_view task_failure = {};
    };
    using enum CommandThread;
    // Rows are looked up by name, so their order here does not matter; only their count is checked
    // against the table.
    const Row rows[] = {
        {"list_colors", main, {}},
        {"list_custom_colors", main, {}},
        {"add_custom_color", main, {{"color", text}}},
        {"get_env_status", main, {}},
        {"list_instances", main, {}},
        {"stop_instance", main, {{"id", text}}},
        {"delete_instance", main, {{"id", text}, {"deleteData", flag}}},
        {"create_shortcut", main, {{"id", text}}},
        {"set_wechat_path", main, {{"path", text}}},
        {"risk_notice_status", main, {}},
        {"collect_diagnostic", main, {{"action", text}, {"error", text}, {"id", optional_text}}},
        {"open_permission_guide", main, {}},
        {"permission_guide_autostart", main, {}},
        {"open_notification_settings", main, {}},
        {"open_full_disk_access_settings", main, {}},
        {"create_instance", blocking,
         {{"name", text}, {"color", optional_text}, {"badgeLabel", optional_text}, {"badgeMode", optional_text}},
         "创建任务中断：{}"},
        {"rename_instance", blocking, {{"id", text}, {"name", text}}, "改名任务中断：{}"},
        {"set_instance_icon", blocking, {{"id", text}, {"color", text}, {"badgeLabel", text}, {"badgeMode", text}},
         "换图标任务中断：{}"},
        {"start_instance", blocking, {{"id", text}}, "打开任务中断：{}"},
        {"rebuild_instance", blocking, {{"id", text}}, "重建任务中断：{}"},
        {"preview_icon", blocking,
         {{"name", text}, {"label", text}, {"color", text}, {"size", optional_count}, {"badgeMode", optional_text}},
         "生成预览中断：{}"},
        {"report_failure", worker, {{"action", text}, {"error", text}, {"content", text}}},
        {"ack_risk_notice", worker, {{"scene", text}}},
        {"notification_status", worker, {{"id", text}}},
        {"identify_displays", worker, {{"displayId", optional_text}, {"label", optional_text}}},
        {"get_dev_window_space", worker, {}},
        {"set_dev_window_space", worker, {{"spaceUuid", optional_text}}},
    };
    ASSERT_EQ(std::size(rows), command_table().size());
    // A flag takes true, an optional count takes 96, and text or optional text takes "x".
    auto good = [](Kind kind) -> json {
        switch (kind) {
            case flag: return true;
            case optional_count: return 96;
            default: return "x";
        }
    };
    Caller caller;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        const CommandSpec* entry = find_command(command_table(), row.command);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->thread, row.thread);
        EXPECT_EQ(entry->task_failure, row.task_failure);
        // Keys before i readable, i and the rest not: the error must name key i. Nothing runs.
        for (std::size_t i = 0; i < row.args.size(); ++i) {
            json args = json::object();
            for (std::size_t k = 0; k < row.args.size(); ++k)
                args[row.args[k].first] = k < i ? good(row.args[k].second) : json::array({1});
            auto reply = caller.call(row.command, args);
            ASSERT_TRUE(reply);
            // rfind from position 0 checks only the prefix, because the words after "expected"
            // differ by kind.
            EXPECT_EQ(error_of(*reply).rfind(std::string("invalid args `") + row.args[i].first + "` for command `" +
                                                 row.command + "`: invalid type: sequence, expected ",
                                             0),
                      0u)
                << error_of(*reply);
        }
    }
}

// A null or numeric size passes argument reading, so any failure left comes from the body. A null
// displayId also passes and reaches identify_displays' fixed answer.
TEST(CommandLayer, OptionalArgumentsAcceptNullOrAbsence) {
    Caller caller;
    for (json size : {json(nullptr), json(96)}) {
        json args = {{"name", "a"}, {"label", ""}, {"color", "red"}, {"size", size}};
        auto reply = caller.call("preview_icon", args);
        ASSERT_TRUE(reply);
        EXPECT_EQ(error_of(*reply).find("invalid args"), std::string::npos) << error_of(*reply);
    }
    auto reply = caller.call("identify_displays", {{"displayId", nullptr}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(error_of(*reply), "只有开发版能识别屏幕");
}

// These commands give a fixed value or a fixed failure whatever their arguments, and
// rebuild_instance fails the same way for an id that does not exist.
TEST(CommandLayer, FixedAnswersOfOtherEditions) {
    struct Case {
        const char* command;
        json args;
        bool ok;
        json value;
    };
    const Case cases[] = {
        {"open_permission_guide", json::object(), true, "unavailable"},
        {"permission_guide_autostart", json::object(), true, "skipped"},
        {"open_notification_settings", json::object(), false, "Windows 版这一步还在开发中，下一版就能用"},
        {"open_full_disk_access_settings", json::object(), false, "Windows 版这一步还在开发中，下一版就能用"},
        {"notification_status", {{"id", "tq2"}}, false, "Windows 版这一步还在开发中，下一版就能用"},
        // The id is never looked up.
        {"rebuild_instance", {{"id", "no-such"}}, false, "Windows 版这一步还在开发中，下一版就能用"},
        {"identify_displays", json::object(), false, "只有开发版能识别屏幕"},
        {"set_dev_window_space", {{"spaceUuid", "abc"}}, false, "只有开发版能设置固定桌面"},
    };
    Caller caller;
    for (const auto& c : cases) {
        auto reply = caller.call(c.command, c.args);
        ASSERT_TRUE(reply) << c.command;
        EXPECT_EQ(reply->ok, c.ok) << c.command;
        EXPECT_EQ(json::parse(reply->json_text), c.value) << c.command;
    }
}

// Compares raw text, not parsed JSON, so the order key then hex inside each record is part of what
// is checked.
TEST(CommandLayer, ListColorsKeepsRecordKeyOrder) {
    auto reply = Caller{}.call("list_colors");
    ASSERT_TRUE(reply && reply->ok);
    EXPECT_EQ(reply->json_text,
              R"([{"key":"blue","hex":"#3B82F6"},{"key":"green","hex":"#22C55E"},{"key":"orange","hex":"#F59E0B"},)"
              R"({"key":"red","hex":"#EF4444"},{"key":"cyan","hex":"#0EA5E9"}])");
}

// The main-thread command answers inside dispatch on the caller's own thread; the worker command
// answers from a different thread.
TEST(CommandLayer, MainThreadCommandsAnswerOnTheCallingThread) {
    auto reply = Caller{}.call("list_colors");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->thread, std::this_thread::get_id());
    auto worker = Caller{}.call("get_dev_window_space");
    ASSERT_TRUE(worker);
    EXPECT_NE(worker->thread, std::this_thread::get_id());
}

// Four blocking bodies meet here: each waits until all four have arrived, which only bodies that
// run side by side can do. The bound is for a pool that runs them one at a time.
struct Meeting {
    std::mutex lock;
    std::condition_variable arrived;
    int count = 0;
    // Returns true once four callers have arrived; each arrival wakes the waiting callers so they
    // recheck the count. If four have not arrived within 60 seconds it returns false, and the body
    // fails with "alone".
    bool meet() {
        std::unique_lock g(lock);
        ++count;
        arrived.notify_all();
        return arrived.wait_for(g, std::chrono::seconds(60), [&] { return count >= 4; });
    }
};
// Shared by all four preview_icon bodies. Its count is never reset, so it serves one run of
// BlockingBodiesRunSideBySide.
Meeting four_bodies;

// A table of our own with bodies that panic or wait, to see the runtime's side.
const CommandSpec kTestTable[] = {
    {"create_instance", CommandThread::blocking,
     [](const CommandArgs& a, AppHandle*) -> Result<CommandBody> {
         // The argument is read before the body is built, so a missing name gives an argument
         // error and no body is created.
         auto name = a.text("name");
         if (!name) return std::unexpected(name.error());
         // The body throws instead of returning a result; the runtime turns this into the row's
         // task-failure text with the exception message in place of {}.
         return CommandBody([]() -> Result<nlohmann::ordered_json> { throw std::runtime_error("boom"); });
     },
     "创建任务中断：{}"},
    {"preview_icon", CommandThread::blocking,
     [](const CommandArgs&, AppHandle*) -> Result<CommandBody> {
         return CommandBody([]() -> Result<nlohmann::ordered_json> {
             if (!four_bodies.meet()) return fail("alone");
             return nlohmann::ordered_json("data:image/png;base64,");
         });
     },
     "生成预览中断：{}"},
    {"report_failure", CommandThread::worker,
     [](const CommandArgs&, AppHandle*) -> Result<CommandBody> {
         // The worker row has no task-failure text, and the test expects the body's own failure
         // text to reach the caller unchanged.
         return CommandBody([]() -> Result<nlohmann::ordered_json> { return fail("上报失败：离线"); });
     },
     {}},
    {"list_instances", CommandThread::main,
     [](const CommandArgs&, AppHandle*) -> Result<CommandBody> {
         // Text that is not UTF-8 cannot be written as JSON: the reply is an error, not a crash.
         return CommandBody([]() -> Result<nlohmann::ordered_json> { return nlohmann::ordered_json("\xff"); });
     },
     {}},
};

// After a body has thrown, the same Caller must still get argument errors and worker replies,
// which shows that one throwing task does not stop the runtime.
TEST(CommandLayer, PanickingBlockingBodyGivesTheTaskFailureTextAndTheRuntimeKeepsWorking) {
    Caller caller{kTestTable};
    auto reply = caller.call("create_instance", {{"name", "a"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(error_of(*reply), "创建任务中断：boom");
    auto again = caller.call("create_instance", json::object());
    ASSERT_TRUE(again);
    EXPECT_EQ(error_of(*again),
              "invalid args `name` for command `create_instance`: command create_instance missing required key name");
    auto worker = caller.call("report_failure");
    ASSERT_TRUE(worker);
    EXPECT_EQ(error_of(*worker), "上报失败：离线");
}

TEST(CommandLayer, BlockingBodiesRunSideBySide) {
    Caller caller{kTestTable};
    std::vector<std::future<std::optional<Reply>>> calls;
    // Each call runs on its own thread, and each body succeeds only if all four bodies run at
    // once; a pool that ran them one at a time would fail once the meeting's wait timed out.
    for (int i = 0; i < 4; ++i) calls.push_back(std::async(std::launch::async, [&] { return caller.call("preview_icon"); }));
    for (auto& f : calls) {
        auto reply = f.get();
        ASSERT_TRUE(reply && reply->ok) << (reply ? reply->json_text : "no reply");
        EXPECT_EQ(reply->json_text, "\"data:image/png;base64,\"");
    }
}

// The body returns a string that holds an invalid UTF-8 byte; the reply must come back as a
// failure with a non-empty message.
TEST(CommandLayer, UnwritableReplyBecomesAnError) {
    auto reply = Caller{kTestTable}.call("list_instances");
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_FALSE(error_of(*reply).empty());
}

}  // namespace
}  // namespace tessaro::app
