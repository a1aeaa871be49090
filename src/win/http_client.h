#pragma once
// One HTTP request over WinHTTP: never through a proxy, bounded in time, with the reply's body
// handed over piece by piece so large downloads never sit in memory.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tessaro::win {

struct HttpRequest {
    std::string method = "GET";
    std::string url;  // http:// or https://
    std::string content_type;  // sent when not empty
    std::string body;
    // The whole request, from resolving the name to the last byte of the reply; zero: no limit.
    std::chrono::milliseconds total_timeout{0};
    // Each single step (resolve, connect, send, each read).
    std::chrono::milliseconds step_timeout{30'000};
};

struct HttpHead {
    unsigned status = 0;
    std::optional<std::uint64_t> content_length;  // absent when the server gave none
};

enum class HttpFailureKind { setup, connect, timeout, transfer, aborted };

struct HttpFailure {
    HttpFailureKind kind = HttpFailureKind::transfer;
    // English, as "error sending request for url (…): …"; for aborted, the sink's own text.
    std::string text;
};

struct HttpSink {
    std::function<Status(const HttpHead&)> on_head;       // may be empty
    std::function<Status(std::string_view chunk)> on_data;  // may be empty: the body is dropped
};

std::expected<HttpHead, HttpFailure> http_request(const HttpRequest& request, const HttpSink& sink);

// The failure a step ends with for a WinHTTP or socket error code: a socket's time-out (10060) is a
// time-out like WinHTTP's own. `doing` starts the text, as "error sending request for url".
HttpFailure http_failure_of(std::uint32_t code, std::string_view doing, std::string_view url);
// What the request answers once its thread has reported: past the whole deadline, every failure is
// the deadline's time-out, whatever the thread saw first; a finished reply stays.
std::expected<HttpHead, HttpFailure> settle_reported(std::expected<HttpHead, HttpFailure> reported, bool deadline_passed,
                                                     std::string_view url);

// A sink that keeps the body in `body`, refusing one longer than `limit` bytes with `too_large`.
HttpSink body_collector(std::string& body, std::size_t limit, std::string too_large);

}  // namespace tessaro::win
