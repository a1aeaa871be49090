/*
 * Runs one HTTP request over WinHTTP and streams the reply to a caller's sink, and enforces the
 * time limits on two clocks. http_request copies the request and sink into a shared Watched record
 * and starts a detached thread that runs Request::run. It then waits on a condition variable until
 * the thread finishes, a step goes step_timeout without progress, or the whole-request deadline
 * passes. The thread reaches the caller's callbacks only through wrappers that take the record's
 * lock, refresh last_progress and refuse once the waiter has marked the record abandoned.
 * Request::run cracks the URL and opens session, connection and request handles. It sends, reads
 * the head and then the body in 64 KiB chunks, and re-arms WinHTTP's timeouts before each blocking
 * step.
 */
#include "win/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "core/detached_thread.h"
#include "core/utf16.h"

namespace tessaro::win {
namespace {

using Clock = std::chrono::steady_clock;

// Deleter for unique_ptr, so each WinHTTP handle is closed when its owner is reset or destroyed.
struct InternetCloser {
    void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

// Wine's WinHTTP ends a read whose time ran out with the socket's own code, not ERROR_WINHTTP_TIMEOUT.
bool is_time_out(DWORD code) { return code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT; }

// Both time-out codes get the time-out phrase before the switch, because neither has a case of its
// own there; any other unlisted code keeps the generic phrase.
std::string code_text(DWORD code) {
    const char* what = "WinHTTP error";
    if (is_time_out(code)) what = "operation timed out";
    switch (code) {
        case ERROR_WINHTTP_NAME_NOT_RESOLVED: what = "dns error: the server name could not be resolved"; break;
        case ERROR_WINHTTP_CANNOT_CONNECT: what = "could not connect to the server"; break;
        case ERROR_WINHTTP_CONNECTION_ERROR: what = "the connection was closed unexpectedly"; break;
        case ERROR_WINHTTP_SECURE_FAILURE: what = "the secure connection (TLS) failed"; break;
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: what = "the server's reply could not be read"; break;
        default: break;
    }
    // The numeric code is always appended, even when a phrase was found.
    return std::string(what) + " (os error " + std::to_string(code) + ")";
}

// Runs one request on the calling thread and keeps references to the request and sink, so both
// must outlive run(). The members are destroyed in reverse order, so the handles close as request,
// connection, then session.
class Request {
public:
    // deadline: the caller's end of the whole request, when it has one.
    Request(const HttpRequest& request, const HttpSink& sink, std::optional<Clock::time_point> deadline)
        : request_(request), sink_(sink), deadline_(deadline) {}

    std::expected<HttpHead, HttpFailure> run() {
        std::wstring url = widen(request_.url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        // A length of -1 with null pointers makes WinHttpCrackUrl point each component into url
        // instead of copying it, so url must stay alive while host and target are built.
        parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        // Only http and https with a non-empty host pass; an ftp URL, for example, fails as setup
        // with "invalid URL" followed by the URL.
        if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts) ||
            (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) || !parts.dwHostNameLength)
            return failure(HttpFailureKind::setup, "invalid URL");
        std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
        target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (target.empty()) target = L"/";

        // No proxy at all: neither a configured one nor the system's settings.
        session_.reset(WinHttpOpen(L"Tessaro", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session_) return failure(HttpFailureKind::setup, "cannot start an HTTP session: " + code_text(GetLastError()));
        connection_.reset(WinHttpConnect(session_.get(), host.c_str(), parts.nPort, 0));
        if (!connection_) return failure(HttpFailureKind::setup, "cannot start an HTTP session: " + code_text(GetLastError()));
        std::wstring method = widen(request_.method);
        handle_.reset(WinHttpOpenRequest(connection_.get(), method.c_str(), target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
        if (!handle_) return failure(HttpFailureKind::setup, "cannot start an HTTP session: " + code_text(GetLastError()));

        std::wstring headers;
        // The header line ends in CRLF, and the -1 length below tells WinHTTP that the string is
        // NUL-terminated.
        if (!request_.content_type.empty()) headers = L"Content-Type: " + widen(request_.content_type) + L"\r\n";
        // Timeouts are set right before each blocking call, so each step gets what is left of the
        // deadline at that moment; a deadline already passed returns a time-out without sending.
        if (auto late = arm_step()) return *late;
        auto body_size = static_cast<DWORD>(request_.body.size());
        // The whole body goes in this call, with the optional length equal to the total, so no
        // separate write follows; an empty body passes no buffer.
        if (!WinHttpSendRequest(handle_.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                headers.empty() ? 0 : static_cast<DWORD>(-1),
                                body_size ? const_cast<char*>(request_.body.data()) : WINHTTP_NO_REQUEST_DATA, body_size,
                                body_size, 0))
            return network_failure(GetLastError());
        if (auto late = arm_step()) return *late;
        if (!WinHttpReceiveResponse(handle_.get(), nullptr)) return network_failure(GetLastError());

        HttpHead head;
        // The status is requested as a number, so WinHTTP writes a DWORD into status, and size is
        // given in bytes.
        DWORD status = 0, size = sizeof status;
        if (!WinHttpQueryHeaders(handle_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            return network_failure(GetLastError());
        head.status = status;
        // Content-Length is optional: when it is absent or not a pure decimal such as "12x",
        // content_length stays empty and the length check at the end is skipped.
        wchar_t length[32] = {};
        size = sizeof length;
        if (WinHttpQueryHeaders(handle_.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length, &size,
                                WINHTTP_NO_HEADER_INDEX)) {
            wchar_t* end = nullptr;
            unsigned long long n = wcstoull(length, &end, 10);
            if (end != length && *end == L'\0') head.content_length = n;
        }
        if (sink_.on_head) {
            // A refusing on_head ends the request as aborted with the sink's own text, without the
            // URL appended.
            if (auto accepted = sink_.on_head(head); !accepted) return failure(HttpFailureKind::aborted, accepted.error(), false);
        }

        // One buffer is reused for every read, and each chunk is handed to on_data before the next
        // read overwrites it.
        std::vector<char> buffer(64 * 1024);
        std::uint64_t received = 0;
        for (;;) {
            if (auto late = arm_step()) return *late;
            DWORD got = 0;
            if (!WinHttpReadData(handle_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got))
                return network_failure(GetLastError(), "error receiving the reply for url");
            // A read of zero bytes marks the end of the body.
            if (got == 0) break;
            received += got;
            if (sink_.on_data) {
                if (auto taken = sink_.on_data(std::string_view(buffer.data(), got)); !taken)
                    return failure(HttpFailureKind::aborted, taken.error(), false);
            }
        }
        // A body shorter than announced, for example 600 of 1000 bytes, is a transfer failure even
        // though every read succeeded.
        if (head.content_length && received < *head.content_length)
            return failure(HttpFailureKind::transfer, "error receiving the reply for url (" + request_.url +
                                                          "): the connection ended before the whole reply arrived");
        return head;
    }

private:
    // Gives every step no more time than is left of the whole request.
    std::optional<std::unexpected<HttpFailure>> arm_step() {
        // With the deadline 2500 ms away and a step_timeout of 10 s, all four WinHTTP timeouts
        // become 2500 ms.
        auto step = request_.step_timeout;
        if (deadline_) {
            // Rounded up, so WinHTTP's step never ends before the caller's deadline.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
            // A deadline already reached fails with the same time-out code WinHTTP itself reports.
            if (left.count() <= 0) return network_failure(ERROR_WINHTTP_TIMEOUT);
            step = std::min(step, left);
        }
        // Clamped to at least 1 ms, so a value of 0 ms is never passed; the same value serves
        // resolve, connect, send and receive.
        int ms = static_cast<int>(std::max<long long>(1, step.count()));
        WinHttpSetTimeouts(handle_.get(), ms, ms, ms, ms);
        return std::nullopt;
    }

    std::unexpected<HttpFailure> network_failure(DWORD code, std::string_view doing = "error sending request for url") {
        return std::unexpected(http_failure_of(code, doing, request_.url));
    }

    std::unexpected<HttpFailure> failure(HttpFailureKind kind, std::string text, bool name_url = true) {
        // Only setup failures get the URL appended; aborted failures pass false and keep the
        // sink's text unchanged.
        if (name_url && kind == HttpFailureKind::setup) text += " (" + request_.url + ")";
        return std::unexpected(HttpFailure{kind, std::move(text)});
    }

    const HttpRequest& request_;
    const HttpSink& sink_;
    std::optional<Clock::time_point> deadline_;
    Internet session_, connection_, handle_;
};

// WinHTTP's own time-outs are not always kept (Wine waits for a silent server as long as it
// stays silent), so the request runs on a thread of its own and the caller keeps the clock:
// past the whole-request limit, or a step without any progress, the caller gets its time-out
// and the thread is left to end by itself, never touching the caller's sink again.
struct Watched {
    // Guards every other field; both the request thread and the waiting caller take it.
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    // Once it is set by the waiter, the wrappers refuse every later sink callback.
    bool abandoned = false;
    // Refreshed by each sink callback; the waiter gives up step_timeout after this time.
    Clock::time_point last_progress = Clock::now();
    std::optional<std::expected<HttpHead, HttpFailure>> result;
    // A copy owned by the record, so the thread can still read it after http_request has returned.
    HttpRequest request;
    HttpSink caller_sink;  // used under the lock, and only until abandoned
    HttpSink sink;         // what the request thread calls
};

}  // namespace

// Time-out codes map to timeout, an unresolved name or a failed connect maps to connect, and
// anything else maps to transfer; the text reads "doing (url): phrase (os error N)".
HttpFailure http_failure_of(std::uint32_t code, std::string_view doing, std::string_view url) {
    HttpFailureKind kind = HttpFailureKind::transfer;
    if (is_time_out(code)) kind = HttpFailureKind::timeout;
    else if (code == ERROR_WINHTTP_CANNOT_CONNECT || code == ERROR_WINHTTP_NAME_NOT_RESOLVED) kind = HttpFailureKind::connect;
    return HttpFailure{kind, std::string(doing) + " (" + std::string(url) + "): " + code_text(code)};
}

// Keeps any success, and any failure reported before the deadline; a failure once the deadline has
// passed is reported as a time-out, so the caller gets the same answer whichever clock noticed
// first.
std::expected<HttpHead, HttpFailure> settle_reported(std::expected<HttpHead, HttpFailure> reported, bool deadline_passed,
                                                     std::string_view url) {
    if (reported || !deadline_passed) return reported;
    return std::unexpected(http_failure_of(ERROR_WINHTTP_TIMEOUT, "error sending request for url", url));
}

// Blocks until the thread answers or a limit runs out. On a time-out the thread keeps running, but
// its callbacks fail with "abandoned" and it touches only the shared record.
std::expected<HttpHead, HttpFailure> http_request(const HttpRequest& request, const HttpSink& sink) {
    auto watched = std::make_shared<Watched>();
    watched->request = request;
    watched->caller_sink = sink;
    // Holds only a weak pointer, so the sinks do not keep the record alive; last_progress is
    // updated under the lock before the caller's callback runs.
    auto through_caller = [weak = std::weak_ptr<Watched>(watched)](auto call) -> Status {
        auto w = weak.lock();
        if (!w) return fail("abandoned");
        std::lock_guard g(w->lock);
        if (w->abandoned) return fail("abandoned");
        w->last_progress = Clock::now();
        return call(w->caller_sink);
    };
    watched->sink.on_head = [through_caller](const HttpHead& head) {
        // A missing caller callback counts as accepted.
        return through_caller([&](HttpSink& s) { return s.on_head ? s.on_head(head) : Status{}; });
    };
    watched->sink.on_data = [through_caller](std::string_view chunk) {
        return through_caller([&](HttpSink& s) { return s.on_data ? s.on_data(chunk) : Status{}; });
    };
    // One deadline for both clocks: the request thread's steps never outlast the caller's wait.
    auto start = Clock::now();
    std::optional<Clock::time_point> whole_deadline;
    // A total_timeout of zero or less means there is no whole-request limit.
    if (request.total_timeout.count() > 0) whole_deadline = start + request.total_timeout;
    // The lambda's copy of watched keeps the record alive until the thread ends, even after the
    // caller has returned.
    start_detached_thread([watched, whole_deadline] {
        auto result = Request(watched->request, watched->sink, whole_deadline).run();
        std::lock_guard g(watched->lock);
        watched->result = std::move(result);
        watched->finished = true;
        watched->changed.notify_all();
    });

    std::unique_lock g(watched->lock);
    for (;;) {
        // The waiter wakes at the earlier limit: with last progress at 3 s, a 10 s step and a
        // whole deadline at 8 s, it wakes at 8 s.
        auto deadline = watched->last_progress + request.step_timeout;
        if (whole_deadline) deadline = std::min(deadline, *whole_deadline);
        // A false return can mean progress moved last_progress during the wait, so the limits are
        // checked again before giving up.
        if (watched->changed.wait_until(g, deadline, [&] { return watched->finished; })) break;
        auto now = Clock::now();
        bool whole_over = whole_deadline && now >= *whole_deadline;
        if (whole_over || now >= watched->last_progress + request.step_timeout) {
            // Set under the lock, so no sink callback runs after this return.
            watched->abandoned = true;
            return std::unexpected(http_failure_of(ERROR_WINHTTP_TIMEOUT, "error sending request for url", request.url));
        }
    }
    // Whichever clock saw the deadline first, the answer is the deadline's.
    return settle_reported(std::move(*watched->result), whole_deadline && Clock::now() >= *whole_deadline, request.url);
}

// Appends each chunk to body, which the caller owns. A chunk that would pass limit fails with
// too_large: with 900 bytes held, a limit of 1000 and a 200-byte chunk, the chunk is refused and
// body keeps 900 bytes.
HttpSink body_collector(std::string& body, std::size_t limit, std::string too_large) {
    HttpSink sink;
    sink.on_data = [&body, limit, too_large = std::move(too_large)](std::string_view chunk) -> Status {
        if (body.size() + chunk.size() > limit) return fail(too_large);
        body.append(chunk);
        return {};
    };
    return sink;
}

}  // namespace tessaro::win
