#pragma once
// A real HTTP server on 127.0.0.1 for tests of the program's HTTP client: it records every
// request and answers each with what the test's handler says, after an optional delay or once
// the test lets it go, with or without a content length.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaro::test {

struct SeenRequest {
    std::string method, target, content_type, host, body;
};

struct CannedReply {
    unsigned status = 200;
    std::string body;
    bool chunked = false;  // no Content-Length: the body is sent in chunks
    std::chrono::milliseconds delay{0};
    std::string content_type = "application/json";
    // Without trickle: answered only after release(). With trickle: the pieces keep coming until
    // release(), and then the rest of the body at once, so a client with a step time-out waits
    // as long as the test needs without ever stalling.
    bool held = false;
    // Above zero: the head (with the body's length) at once, then the body in pieces of
    // trickle_piece bytes, one per this interval, as a server that never stalls long enough for
    // a step time-out.
    std::chrono::milliseconds trickle{0};
    std::size_t trickle_piece = 1;
};

class LoopbackServer {
public:
    using Handler = std::function<CannedReply(const SeenRequest&)>;

    explicit LoopbackServer(Handler handler)
        : handler_(std::move(handler)),
          acceptor_(io_, {boost::asio::ip::make_address_v4("127.0.0.1"), 0}) {
        accepting_ = std::thread([this] { accept_loop(); });
    }

    ~LoopbackServer() {
        {
            std::lock_guard g(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        accepting_.join();
        for (auto& t : connections_) t.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

    std::vector<SeenRequest> requests() {
        std::lock_guard g(lock_);
        return seen_;
    }

    // Waits until this many requests have arrived; false after the given time, which by default
    // only a client that never asks reaches (a loaded machine may take long to send).
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::minutes(2)) {
        std::unique_lock g(lock_);
        return wake_.wait_for(g, limit, [&] { return seen_.size() >= count; });
    }

    // Lets held replies go out.
    void release() {
        {
            std::lock_guard g(lock_);
            released_ = true;
        }
        wake_.notify_all();
    }

private:
    void accept_loop() {
        for (;;) {
            boost::asio::ip::tcp::socket socket(io_);
            boost::system::error_code ec;
            acceptor_.accept(socket, ec);
            if (ec) return;
            std::lock_guard g(lock_);
            if (stopping_) return;
            connections_.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
        }
    }

    void serve(boost::asio::ip::tcp::socket socket) {
        namespace http = boost::beast::http;
        boost::beast::flat_buffer buffer;
        http::request_parser<http::string_body> parser;
        parser.body_limit(16 * 1024 * 1024);
        boost::system::error_code ec;
        http::read(socket, buffer, parser, ec);
        if (ec) return;
        auto& req = parser.get();
        SeenRequest seen{std::string(req.method_string()), std::string(req.target()),
                         std::string(req[http::field::content_type]), std::string(req[http::field::host]), req.body()};
        {
            std::lock_guard g(lock_);
            seen_.push_back(seen);
        }
        wake_.notify_all();
        CannedReply reply = handler_(seen);
        {
            std::unique_lock g(lock_);
            if (wake_.wait_for(g, reply.delay, [this] { return stopping_; })) return;
            if (reply.held && reply.trickle.count() == 0) wake_.wait(g, [this] { return stopping_ || released_; });
            if (stopping_) return;
        }
        http::response<http::string_body> res{static_cast<http::status>(reply.status), 11};
        res.set(http::field::content_type, reply.content_type);
        res.keep_alive(false);
        res.body() = std::move(reply.body);
        if (reply.chunked) res.chunked(true);
        else res.prepare_payload();
        if (reply.trickle.count() > 0) {
            http::response_serializer<http::string_body> head(res);
            http::write_header(socket, head, ec);
            const std::string& body = res.body();
            for (std::size_t at = 0; at < body.size() && !ec;) {
                std::unique_lock g(lock_);
                wake_.wait_for(g, reply.trickle, [&] { return stopping_ || (reply.held && released_); });
                if (stopping_) break;
                bool rest = reply.held && released_;
                g.unlock();
                std::size_t n = rest ? body.size() - at : std::min(reply.trickle_piece, body.size() - at);
                boost::asio::write(socket, boost::asio::buffer(body.data() + at, n), ec);
                at += n;
            }
        } else {
            http::write(socket, res, ec);
        }
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    }

    Handler handler_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread accepting_;
    std::vector<std::thread> connections_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool released_ = false;
    std::vector<SeenRequest> seen_;
};

}  // namespace tessaro::test
