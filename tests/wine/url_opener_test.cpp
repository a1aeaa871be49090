// Which addresses the URL opener hands to the system (a refused one never reaches ShellExecute).
#include <gtest/gtest.h>

#include "host/shell_plugins.h"

namespace tessaro::host {
namespace {

// The cases show that the scheme's letter case does not matter, and that a scheme with nothing
// after it is refused, as are other schemes, bare or network paths, and addresses with spaces,
// quotes, line breaks or leading whitespace.
TEST(UrlOpener, OnlyWebMailAndTelephoneAddresses) {
    // Each pair is an address and whether is_openable_url must accept it.
    const std::pair<const char*, bool> cases[] = {
        {"https://weixin.qq.com/", true},
        {"HTTP://example.com/a?b=c#d", true},
        {"mailto:help@example.com", true},
        {"tel:+8610123456", true},
        {"https://", false},
        {"tel:", false},
        {"file:///C:/Windows/System32/calc.exe", false},
        {"javascript:alert(1)", false},
        {"ms-settings:privacy", false},
        {"C:\\Windows\\notepad.exe", false},
        {"\\\\server\\share\\x.exe", false},
        {"https://example.com/a b", false},
        {"https://example.com/\"x", false},
        {"https://example.com/\n", false},
        {" https://example.com/", false},
        {"", false},
    };
    // Streaming the address names the failing case in the test output.
    for (auto [url, openable] : cases) EXPECT_EQ(is_openable_url(url), openable) << url;
}

}  // namespace
}  // namespace tessaro::host
