#include <gtest/gtest.h>
#include <windows.h>

#include <regex>

#include "app/now_text.h"
#include "app/now_text_output.h"
#include "win/child_process.h"
#include "core/utf16.h"

namespace tessaro::app {
namespace {

// The prefix's powershell.exe is the test stand-in, steered through the environment.
class NowText : public ::testing::Test {
protected:
    void TearDown() override {
        SetEnvironmentVariableW(L"TESSARO_TEST_NOW", nullptr);
        SetEnvironmentVariableW(L"TESSARO_TEST_POWERSHELL_EXIT", nullptr);
    }
    static void set(const wchar_t* name, const std::string& value) {
        SetEnvironmentVariableW(name, widen(value).c_str());
    }
};

TEST_F(NowText, IsPowerShellsOutputTrimmed) {
    set(L"TESSARO_TEST_NOW", "  2025-03-07 09:05 \t");
    EXPECT_EQ(now_text(), "2025-03-07 09:05");
}

TEST_F(NowText, RealTimeHasTheMinuteFormat) {
    EXPECT_TRUE(std::regex_match(now_text(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)")));
}

TEST_F(NowText, EmptyOutputGivesEmptyText) {
    set(L"TESSARO_TEST_NOW", "");
    EXPECT_EQ(now_text(), "");
}

TEST_F(NowText, FailingPowerShellGivesUnknownTime) {
    set(L"TESSARO_TEST_POWERSHELL_EXIT", "1");
    EXPECT_EQ(now_text(), "未知时间");
}

TEST_F(NowText, PowerShellThatCannotStartGivesUnknownTime) {
    EXPECT_EQ(now_text_using("C:\\no\\such\\folder\\powershell.exe"), "未知时间");
}

TEST(NowTextOutput, InvalidSequencesBecomeOneReplacementEachAndWhiteSpaceIsTrimmed) {
    struct Case {
        std::string_view bytes;
        std::string_view text;
    };
    const Case cases[] = {
        {"2025-03-07 09:05\r\n", "2025-03-07 09:05"},
        {"\xE3\x80\x80 2025-03-07 09:05\xC2\xA0", "2025-03-07 09:05"},  // U+3000 and U+00A0 are white space
        {"2025\xE5\xB9\xB4", "2025年"},
        {"a\xE2\x82z", "a\uFFFDz"},                // a cut-off sequence is one replacement
        {"a\xF0\x9F\x98", "a\uFFFD"},              // also at the very end
        {"a\xFFz", "a\uFFFDz"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},              // overlong: the lead byte fits nothing
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate is no character
        {"\x80\x80", "\uFFFD\uFFFD"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(time_text_from_output(c.bytes), c.text) << c.bytes;
}

// A helper's warnings on standard error must not end up in a value read from its output.
TEST(RunCaptured, StandardErrorStaysApartFromOutput) {
    const std::vector<std::string> args{"/c", "echo out& echo err 1>&2"};
    auto apart = win::run_captured(win::system_program("cmd.exe"), args, win::ErrorStream::apart);
    ASSERT_TRUE(apart);
    EXPECT_EQ(apart->exit_code, 0u);
    EXPECT_EQ(apart->output, "out\r\n");
    EXPECT_NE(apart->error_output.find("err"), std::string::npos) << apart->error_output;
    auto merged = win::run_captured(win::system_program("cmd.exe"), args);
    ASSERT_TRUE(merged);
    EXPECT_NE(merged->output.find("err"), std::string::npos) << merged->output;
    EXPECT_EQ(merged->error_output, "");
}

}  // namespace
}  // namespace tessaro::app
