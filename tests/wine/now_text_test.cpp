#include <gtest/gtest.h>
#include <windows.h>

#include <regex>

#include "app/now_text.h"
#include "win/utf.h"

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
        SetEnvironmentVariableW(name, win::widen(value).c_str());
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

}  // namespace
}  // namespace tessaro::app
