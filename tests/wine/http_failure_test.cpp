// How the HTTP client names a failure, whichever of its two clocks (WinHTTP's step time-outs on the
// request thread, the caller's own wait) sees a time-out first.
#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

#include "win/http_client.h"

namespace tessaro::win {
namespace {

constexpr const char* kUrl = "http://127.0.0.1:9/t.exe";

TEST(HttpFailures, EachCodeHasItsKindAndText) {
    struct Case {
        const char* what;
        std::uint32_t code;
        HttpFailureKind kind;
        const char* text;
    };
    const Case cases[] = {
        {"WinHTTP's time-out", ERROR_WINHTTP_TIMEOUT, HttpFailureKind::timeout, "operation timed out (os error 12002)"},
        // What Wine's WinHTTP fails a read with when its time-out ends it.
        {"the socket's time-out", WSAETIMEDOUT, HttpFailureKind::timeout, "operation timed out (os error 10060)"},
        {"refused", ERROR_WINHTTP_CANNOT_CONNECT, HttpFailureKind::connect, "could not connect to the server"},
        {"unknown name", ERROR_WINHTTP_NAME_NOT_RESOLVED, HttpFailureKind::connect, "dns error"},
        {"closed", ERROR_WINHTTP_CONNECTION_ERROR, HttpFailureKind::transfer, "the connection was closed unexpectedly"},
        {"another socket error", WSAECONNRESET, HttpFailureKind::transfer, "WinHTTP error (os error 10054)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpFailure failure = http_failure_of(c.code, "error receiving the reply for url", kUrl);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_TRUE(failure.text.starts_with(std::string("error receiving the reply for url (") + kUrl + "): " + c.text))
            << failure.text;
    }
}

TEST(HttpFailures, PastTheWholeDeadlineEveryFailureIsTheDeadlines) {
    const HttpFailure reset = http_failure_of(WSAECONNRESET, "error receiving the reply for url", kUrl);
    auto late = settle_reported(std::unexpected(reset), /*deadline_passed=*/true, kUrl);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, HttpFailureKind::timeout);
    EXPECT_EQ(late.error().text, std::string("error sending request for url (") + kUrl + "): operation timed out (os error 12002)");

    auto in_time = settle_reported(std::unexpected(reset), /*deadline_passed=*/false, kUrl);
    ASSERT_FALSE(in_time);
    EXPECT_EQ(in_time.error().text, reset.text);

    // A reply that arrived whole is the answer, even when the caller looks only after the deadline.
    auto whole = settle_reported(HttpHead{200, 5}, /*deadline_passed=*/true, kUrl);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200u);
}

}  // namespace
}  // namespace tessaro::win
