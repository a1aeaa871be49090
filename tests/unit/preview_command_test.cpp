#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "app/invoke_handler.h"
#include "app/task_runtime.h"
#include "test_env.h"

namespace tessaro::app {
namespace {

// Without WeChat the preview is refused on the worker: even with every blocking thread busy (the page
// asks for many previews at once beside a slow launch) the refusal comes at once, with its own text.
TEST(PreviewIconCommand, AMissingWeChatIsRefusedWithoutABlockingThread) {
    test::ScopedAppData no_saved_path;
    test::ScopedEnv no_program_files("ProgramFiles", std::nullopt);
    test::ScopedEnv no_program_files_x86("ProgramFiles(x86)", std::nullopt);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    constexpr int kMoreThanThePoolHas = 256;
    for (int i = 0; i < kMoreThanThePoolHas; ++i) spawn_blocking([released] { released.wait(); });

    std::promise<std::pair<bool, std::string>> replied;
    CommandCall call{"preview_icon", {{"name", "工作号"}, {"label", ""}, {"color", "blue"}}, nullptr,
                     [&replied](bool ok, std::string text) { replied.set_value({ok, std::move(text)}); }};
    ASSERT_TRUE(dispatch_command(command_table(), call));
    auto reply = replied.get_future();
    // The refusal comes at once; the bound is only for one that waits for a blocking thread.
    bool answered = reply.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    release.set_value();
    ASSERT_TRUE(answered) << "the refusal waited for a blocking thread";
    auto [ok, text] = reply.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(nlohmann::json::parse(text), "没有找到官方微信，画不了图标");
}

}  // namespace
}  // namespace tessaro::app
