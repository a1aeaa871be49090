#pragma once
// A small HTTP/1.1 client over one keep-alive connection to 127.0.0.1, for tests of the page
// host. Every operation has a deadline, so a server that never answers fails the test
// instead of hanging it; the deadline is only for a hang, so it is generous (a loaded machine
// under Wine is slow), and a caller that waits on something slower gives its own.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaro::test {

namespace beast = boost::beast;
namespace http = beast::http;

using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

class HttpTestClient {
public:
    explicit HttpTestClient(std::uint16_t port, std::chrono::seconds limit = std::chrono::seconds(60))
        : port_(port), limit_(limit), stream_(io_) {
        boost::asio::ip::tcp::endpoint server{boost::asio::ip::make_address_v4("127.0.0.1"), port};
        run([&](auto done) { stream_.async_connect(server, [done](beast::error_code ec) { done(ec); }); });
    }

    // A request with the Host header the server expects; tests change what they need.
    HttpRequest request(http::verb verb, std::string_view target) const {
        HttpRequest req{verb, target, 11};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
        return req;
    }

    HttpResponse send(HttpRequest req) {
        req.prepare_payload();
        run([&](auto done) { http::async_write(stream_, req, [done](beast::error_code ec, std::size_t) { done(ec); }); });
        return read(req.method() == http::verb::head);
    }

    // Writes bytes as they are, for requests a well-behaved client would not send.
    void write_raw(std::string_view bytes) {
        run([&](auto done) {
            boost::asio::async_write(stream_, boost::asio::buffer(bytes.data(), bytes.size()),
                                     [done](beast::error_code ec, std::size_t) { done(ec); });
        });
    }

    // Ends the sending side, as a client does that has nothing more to ask.
    void shutdown_send() { stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send); }

    HttpResponse read(bool head = false) {
        http::response_parser<http::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        parser.skip(head);
        run([&](auto done) {
            http::async_read(stream_, buffer_, parser, [done](beast::error_code ec, std::size_t) { done(ec); });
        });
        return parser.release();
    }

    // True when the server has closed the connection (a read ends without data).
    bool closed_by_server() {
        char byte;
        beast::error_code result;
        stream_.expires_after(limit_);
        stream_.async_read_some(boost::asio::buffer(&byte, 1),
                                [&](beast::error_code ec, std::size_t) { result = ec; });
        io_.restart();
        io_.run();
        return result == boost::asio::error::eof || result == boost::asio::error::connection_reset;
    }

private:
    template <class Start>
    void run(Start start) {
        beast::error_code result;
        bool finished = false;
        stream_.expires_after(limit_);
        start([&](beast::error_code ec) {
            result = ec;
            finished = true;
        });
        io_.restart();
        io_.run();
        if (!finished || result) throw beast::system_error(result ? result : beast::error::timeout);
    }

    std::uint16_t port_;
    std::chrono::seconds limit_;
    boost::asio::io_context io_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
};

}  // namespace tessaro::test
