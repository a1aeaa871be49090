// Start-up rules that need no Windows: the mode switch, argument quoting, the configuration.
#include <gtest/gtest.h>

#include "app/app_config.h"
#include "app/mode_choice.h"
#include "core/command_line.h"
#include "test_env.h"

namespace tessaro {
namespace {

// The switch is the first argument exactly equal to "--launch", including the one at index 0. The
// id is the next argument even if it is itself "--launch", and there is none when the switch comes
// last.
TEST(ModeChoice, FirstExactSwitchDecides) {
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        std::optional<std::size_t> at;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {{"tessaro.exe"}, std::nullopt, std::nullopt},
        {{"tessaro.exe", "--launch", "tq2"}, 1, "tq2"},
        {{"tessaro.exe", "x", "--launch"}, 2, std::nullopt},                      // last: the id is missing
        {{"tessaro.exe", "--LAUNCH", "tq2"}, std::nullopt, std::nullopt},         // letter case counts
        {{"tessaro.exe", "--launch=tq2"}, std::nullopt, std::nullopt},            // nothing appended
        {{"tessaro.exe", " --launch"}, std::nullopt, std::nullopt},
        {{"tessaro.exe", "--launch", "--launch", "tq3"}, 1, "--launch"},          // only the first counts
        {{"--launch"}, 0, std::nullopt},                                          // even as the program path
    };
    for (const auto& c : cases) {
        auto at = app::find_launch_switch(c.args);
        // The last argument labels the failure message, since it tells the rows apart.
        EXPECT_EQ(at, c.at) << c.args.back();
        if (at) {
            EXPECT_EQ(app::launch_id(c.args, *at), c.id) << c.args.back();
        }
    }
}

// An argument is quoted only if it is empty or holds a space, a tab or a quote. Inside quotes,
// backslashes are doubled only before a quote or the closing quote. For example, a\"b becomes
// "a\\\"b": the one backslash is doubled, and one more escapes the quote.
TEST(WindowsCommandLine, QuotesSoTheStandardParserGivesTheSameArguments) {
    struct Case {
        std::string arg, quoted;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"C:\\Program Files\\x\\", "\"C:\\Program Files\\x\\\\\""},  // trailing backslash doubled before the quote
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},                               // backslashes before a quote doubled, plus one
        {"C:\\dir\\file", "C:\\dir\\file"},                         // lone backslashes stay literal
        {"tab\there", "\"tab\there\""},
        {"Get-Date -Format 'yyyy-MM-dd HH:mm'", "\"Get-Date -Format 'yyyy-MM-dd HH:mm'\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_windows_argument(c.arg), c.quoted) << c.arg;
    // Each argument is quoted on its own, and the results are joined with single spaces.
    EXPECT_EQ(join_windows_command_line({"C:\\a b\\p.exe", "-x", "y z"}), "\"C:\\a b\\p.exe\" -x \"y z\"");
}

// Checks the fixed values of the built configuration; only the update endpoint's scheme and ending
// are checked, not its host.
TEST(AppConfig, ValuesOfThisBuild) {
    // Clears the override variable for this scope, so the endpoint comes from the build's own
    // base.
    test::ScopedEnv no_override("TESSARO_UPDATE_BASE", std::nullopt);
    auto config = app::build_app_context();
    EXPECT_EQ(config.product_name, "Tessaro");
    EXPECT_EQ(config.version, "0.4.16");
    EXPECT_EQ(config.identifier, "com.ostrell.velmora");
    EXPECT_EQ(config.description, "Velmora — 官方微信实例管理器");
    ASSERT_EQ(config.windows.size(), 1u);
    const auto* main = app::find_main_window(config);
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(main->create_at_start);
    EXPECT_EQ(main->url, "index.html");
    EXPECT_EQ(main->title, "Tessaro");
    EXPECT_EQ(std::pair(main->width, main->height), std::pair(980, 680));
    EXPECT_EQ(std::pair(main->min_width, main->min_height), std::pair(860, 560));
    ASSERT_EQ(config.updater.endpoints.size(), 1u);
    EXPECT_TRUE(config.updater.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(config.updater.endpoints[0].ends_with("/updates/latest.json"));
    EXPECT_EQ(config.updater.pubkey.size(), 152u);
}

TEST(AppConfig, UpdateBaseCanPointAtATestServer) {
    test::ScopedEnv base("TESSARO_UPDATE_BASE", std::string("http://127.0.0.1:8123/"));
    // A base ending in '/' is joined to "updates/latest.json" without a doubled slash.
    EXPECT_EQ(app::build_app_context().updater.endpoints.at(0), "http://127.0.0.1:8123/updates/latest.json");
}

// Labels are compared exactly, so "Main" and "main " do not match. Of two windows labelled "main",
// the first one in the list is returned.
TEST(AppConfig, MainWindowIsFoundByItsExactLabel) {
    app::AppConfig config;
    config.windows.push_back({.label = "Main"});
    config.windows.push_back({.label = "main "});
    EXPECT_EQ(app::find_main_window(config), nullptr);
    config.windows.push_back({.label = "main", .title = "first"});
    config.windows.push_back({.label = "main", .title = "second"});
    EXPECT_EQ(app::find_main_window(config)->title, "first");
}

// Operations are granted only on an exact string match, so a trailing space or a different command
// of the same plugin is refused.
TEST(AppConfig, GrantCoversThePagesShellOperationsOnly) {
    auto config = app::build_app_context();
    for (const char* granted : {"plugin:app|version", "plugin:window|start_dragging", "plugin:window|toggle_maximize",
                                "plugin:dialog|open", "plugin:opener|open_url", "plugin:process|restart",
                                "plugin:updater|check", "plugin:updater|download_and_install"})
        EXPECT_TRUE(app::is_operation_granted(config, granted)) << granted;
    for (const char* refused : {"plugin:dialog|save", "plugin:window|set_title", "plugin:fs|read_file",
                                "plugin:shell|execute", "plugin:dialog|open "})
        EXPECT_FALSE(app::is_operation_granted(config, refused)) << refused;
}

}  // namespace
}  // namespace tessaro
