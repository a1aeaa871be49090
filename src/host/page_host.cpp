// All of the HTTP machinery lives in this one file: Beast is slow to compile.
//
// Guards, in the order they are checked: the Host header must name this server exactly and a
// present Origin must be this server (so other sites and DNS rebinding get nothing); then every
// path but the launch URL needs the session cookie, which only the browser that opened the
// one-time launch URL holds; bridge calls also need a custom header, which a plain form or
// link cannot send. No CORS header is ever sent. A refused request runs nothing, and all of
// this is decided from the header: only an allowed bridge call has its body read, so a local
// process without the session cannot make the server hold bodies. The number of connections
// is capped for the same reason, and an idle one ends after the I/O time-out.
//
// Nor can such a process keep the browser out by holding connections: every refusal ends its
// connection, a connection that has not shown the session (by its cookie or by redeeming the
// launch code) gets one answer only and a short deadline for its header, and when the cap is
// reached a newcomer takes the slot of the oldest connection that has not shown it.
#include "host/page_host.h"

#include "core/text.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/secure_random.h"

namespace tessaro::host {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr std::string_view kLaunchPath = "/__tessaro/launch";
constexpr std::string_view kBridgePath = "/__tessaro/ipc";
constexpr std::string_view kSessionCookiePrefix = "tessaro_session_";
constexpr std::string_view kBridgeHeader = "X-Tessaro-Bridge";
constexpr std::size_t kSecretBytes = 32;
constexpr std::uint32_t kHeaderLimit = 16 * 1024;
constexpr std::uint64_t kBodyLimit = 8 * 1024 * 1024;
constexpr std::chrono::seconds kIoTimeout{30};
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};
constexpr int kIoThreads = 2;

using Request = http::request<http::string_body>;

// Compares secrets without stopping at the first differing byte.
bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Calls `each` with every piece of `text` between separators, trimmed, empty pieces skipped.
template <class Each>
void for_each_item(std::string_view text, char separator, Each each) {
    while (!text.empty()) {
        auto end = text.find(separator);
        auto item = trim(text.substr(0, end));
        if (!item.empty()) each(item);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// A qvalue is "0" … "1" with up to three decimals; any non-zero digit makes it positive.
bool qvalue_positive(std::string_view value) {
    return value.find_first_of("123456789") != std::string_view::npos;
}

// Whether the client takes Brotli: "br" listed with a positive q, or else "*" with one.
bool accepts_brotli(const Request& req) {
    std::optional<bool> brotli;
    std::optional<bool> any;
    for (auto field = req.find(http::field::accept_encoding);
         field != req.end() && field->name() == http::field::accept_encoding; ++field) {
        for_each_item(field->value(), ',', [&](std::string_view element) {
            auto params_at = element.find(';');
            auto coding = trim(element.substr(0, params_at));
            bool positive = true;
            if (params_at != std::string_view::npos) {
                for_each_item(element.substr(params_at + 1), ';', [&](std::string_view param) {
                    auto equals = param.find('=');
                    if (equals != std::string_view::npos && equals_ignoring_ascii_case(trim(param.substr(0, equals)), "q"))
                        positive = qvalue_positive(trim(param.substr(equals + 1)));
                });
            }
            if (equals_ignoring_ascii_case(coding, "br")) brotli = positive;
            else if (coding == "*") any = positive;
        });
    }
    return brotli ? *brotli : any.value_or(false);
}

std::optional<std::string_view> query_value(std::string_view query, std::string_view name) {
    std::optional<std::string_view> found;
    for_each_item(query, '&', [&](std::string_view pair) {
        if (found) return;
        auto equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name) found = pair.substr(equals + 1);
    });
    return found;
}

std::vector<std::string_view> cookie_values(const Request& req, std::string_view name) {
    std::vector<std::string_view> values;
    for (auto field = req.find(http::field::cookie);
         field != req.end() && field->name() == http::field::cookie; ++field) {
        for_each_item(field->value(), ';', [&](std::string_view pair) {
            auto equals = pair.find('=');
            if (equals != std::string_view::npos && trim(pair.substr(0, equals)) == name)
                values.push_back(trim(pair.substr(equals + 1)));
        });
    }
    return values;
}

template <class Body>
void add_common_headers(http::response<Body>& res) {
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
}

http::response<http::string_body> text_response(unsigned version, bool keep_alive, bool head, http::status status,
                                                std::string body = {},
                                                std::string_view content_type = "text/plain; charset=utf-8") {
    http::response<http::string_body> res{status, version};
    res.keep_alive(keep_alive);
    add_common_headers(res);
    if (body.empty()) body = std::string(http::obsolete_reason(status));
    res.set(http::field::content_type, content_type);
    if (!head) res.body() = std::move(body);
    res.prepare_payload();
    return res;
}

http::response<http::string_body> text_response(const Request& req, http::status status) {
    return text_response(req.version(), req.keep_alive(), req.method() == http::verb::head, status);
}

class Connection;

// Bridge calls waiting for their reply. The reply may come from any thread at any time, even
// after the host is gone; the host closes this before it takes its threads down, so a late
// reply finds nothing to answer and posts nothing.
struct PendingCalls {
    std::mutex mutex;
    bool open = true;
    std::uint64_t next_id = 0;
    std::unordered_map<std::uint64_t, std::shared_ptr<Connection>> waiting;
};

// The server's connection slots, oldest connection first. One that has shown the session
// keeps its slot until it ends; one that has not may lose it to a newcomer. Shared, because a
// connection still queued in the context when the host goes can outlive the server's state.
class ConnectionTable {
public:
    struct Entry {
        std::weak_ptr<Connection> connection;
        bool session_shown = false;
        bool evicted = false;  // its slot is someone else's; the entry goes when its socket does
    };
    using Place = std::list<Entry>::iterator;

    // A slot for the newcomer. When every slot is taken, the oldest connection without the
    // session gives up its own and is handed back in `evicted`, for the caller to close on its
    // strand; there is none when every slot holds the session, and then the newcomer gets none.
    std::optional<Place> admit(std::weak_ptr<Connection> newcomer, std::shared_ptr<Connection>& evicted) {
        std::lock_guard lock(mutex_);
        if (taken_ >= PageHost::kMaxConnections) {
            auto oldest = std::ranges::find_if(entries_, [](const Entry& e) { return !e.evicted && !e.session_shown; });
            if (oldest == entries_.end()) return std::nullopt;
            oldest->evicted = true;
            --taken_;
            evicted = oldest->connection.lock();
        }
        ++taken_;
        return entries_.insert(entries_.end(), Entry{std::move(newcomer)});
    }

    // Marks the connection as holding the session when `proof` holds. Once its slot is gone,
    // false without asking, so a launch code is never spent on a connection about to close.
    template <class Proof>
    bool grant_session(Place place, Proof&& proof) {
        std::lock_guard lock(mutex_);
        if (place->evicted || !proof()) return false;
        place->session_shown = true;
        return true;
    }

    void remove(Place place) {
        std::lock_guard lock(mutex_);
        if (!place->evicted) --taken_;
        entries_.erase(place);
    }

private:
    std::mutex mutex_;
    std::list<Entry> entries_;
    std::size_t taken_ = 0;
};

// One of the server's connection slots, held by a connection until its socket is closed.
class ConnectionSlot {
public:
    ConnectionSlot(std::shared_ptr<ConnectionTable> table, ConnectionTable::Place place)
        : table_(std::move(table)), place_(place) {}
    ~ConnectionSlot() { table_->remove(place_); }
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;

    template <class Proof>
    bool grant_session(Proof&& proof) {
        return table_->grant_session(place_, std::forward<Proof>(proof));
    }

private:
    std::shared_ptr<ConnectionTable> table_;
    ConnectionTable::Place place_;
};

// What every connection needs from the server; lives as long as the server's threads.
struct ServerState {
    std::unordered_map<std::string_view, const Asset*> assets;
    // Held-back assets, by path: whether each has been released yet.
    std::unordered_map<std::string, std::atomic<bool>> held_back;
    std::string entry;
    std::string session_cookie;
    BridgeHandler handler;
    std::shared_ptr<PendingCalls> pending = std::make_shared<PendingCalls>();
    std::string expected_host;
    std::string expected_origin;
    std::string launch_code;
    std::string session_token;
    std::atomic<bool> launched{false};
    std::chrono::milliseconds header_deadline_without_session{};
    std::shared_ptr<ConnectionTable> connections = std::make_shared<ConnectionTable>();

    bool redeem_launch_code(std::optional<std::string_view> offered) {
        if (!offered || !constant_time_equal(*offered, launch_code)) return false;
        bool unused = false;
        return launched.compare_exchange_strong(unused, true);
    }

    bool has_session(const Request& req) const {
        if (!launched.load()) return false;
        bool matched = false;
        for (auto value : cookie_values(req, session_cookie)) matched |= constant_time_equal(value, session_token);
        return matched;
    }

    bool host_allowed(const Request& req) const {
        if (req.count(http::field::host) != 1) return false;
        return req[http::field::host] == expected_host;
    }

    bool origin_allowed(const Request& req) const {
        for (auto field = req.find(http::field::origin);
             field != req.end() && field->name() == http::field::origin; ++field) {
            if (field->value() != expected_origin) return false;
        }
        return true;
    }
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket&& socket, ServerState& server) : stream_(std::move(socket)), server_(server) {}

    // Before start; false when there is no slot, and then the connection is simply dropped.
    bool take_slot(std::shared_ptr<Connection>& evicted) {
        auto place = server_.connections->admit(weak_from_this(), evicted);
        if (place) slot_.emplace(server_.connections, *place);
        return place.has_value();
    }

    void start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_request(); });
    }

    // Its slot has gone to a newcomer.
    void evict() {
        net::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
    }

    net::any_io_executor executor() { return stream_.get_executor(); }

    // On this connection's strand, when the bridge call's reply has come.
    void answer_bridge_call(bool ok, std::string json_text) {
        std::string body = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
        body += json_text;
        body += '}';
        send(text_response(call_version_, call_keep_alive_, false, http::status::ok, std::move(body),
                           "application/json"));
    }

private:
    void read_request() {
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(kBodyLimit);
        // Without the session this is the connection's only request: the deadline runs from
        // its start, so sending nothing or trickling the header holds a slot only briefly.
        stream_.expires_after(session_shown_ ? std::chrono::milliseconds(kIoTimeout)
                                           : server_.header_deadline_without_session);
        http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (!self->read_failed(ec)) self->handle(self->parser_->get());
        });
    }

    // Only for a bridge call that has passed every guard.
    void read_body() {
        stream_.expires_after(kIoTimeout);
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (!self->read_failed(ec)) self->run_bridge_call(self->parser_->release());
        });
    }

    // Answers a request too large to read, or closes after any other failed read; false when
    // the read went well.
    bool read_failed(beast::error_code ec) {
        if (ec == http::error::body_limit) send(text_response(11, false, false, http::status::payload_too_large));
        else if (ec == http::error::header_limit)
            send(text_response(11, false, false, http::status::request_header_fields_too_large));
        else if (ec) close();  // end of stream, timeout, or a request we cannot read
        return bool(ec);
    }

    // Sees the header only; the body is still unread.
    void handle(const Request& req) {
        if (!server_.host_allowed(req) || !server_.origin_allowed(req))
            return send(text_response(req, http::status::forbidden));

        std::string_view target = req.target();
        std::string_view path = target.substr(0, target.find('?'));
        std::string_view query = path.size() < target.size() ? target.substr(path.size() + 1) : std::string_view{};

        if (path == kLaunchPath) return launch(req, query);
        if (!show_session([&] { return server_.has_session(req); }))
            return send(text_response(req, http::status::forbidden));
        if (path == kBridgePath) return bridge_call(req);
        serve_asset(req, path);
    }

    void launch(const Request& req, std::string_view query) {
        if (req.method() != http::verb::get) return send(text_response(req, http::status::method_not_allowed));
        if (!show_session([&] { return server_.redeem_launch_code(query_value(query, "code")); }))
            return send(text_response(req, http::status::forbidden));
        auto res = text_response(req, http::status::see_other);
        res.set(http::field::location, server_.entry);
        res.set(http::field::set_cookie,
                server_.session_cookie + "=" + server_.session_token + "; HttpOnly; SameSite=Strict; Path=/");
        send(std::move(res));
    }

    // Whether `proof` holds for this request; the first time it does, the connection keeps
    // its slot from then on. False once a newcomer has taken the slot.
    template <class Proof>
    bool show_session(Proof&& proof) {
        if (session_shown_) return proof();
        session_shown_ = slot_ && slot_->grant_session(std::forward<Proof>(proof));
        return session_shown_;
    }

    void serve_asset(const Request& req, std::string_view path) {
        auto found = server_.assets.find(path == "/" ? std::string_view(server_.entry) : path);
        if (found == server_.assets.end()) return send(text_response(req, http::status::not_found));
        if (auto held = server_.held_back.find(std::string(found->first));
            held != server_.held_back.end() && !held->second.load())
            return send(text_response(req, http::status::not_found));
        if (req.method() != http::verb::get && req.method() != http::verb::head)
            return send(text_response(req, http::status::method_not_allowed));
        // The page is stored only as Brotli; there is no decoder to fall back on.
        if (!accepts_brotli(req)) return send(text_response(req, http::status::not_acceptable));

        const Asset& asset = *found->second;
        auto fill = [&](auto& res) {
            res.keep_alive(req.keep_alive());
            add_common_headers(res);
            res.set(http::field::content_type, asset.content_type);
            res.set(http::field::content_encoding, "br");
        };
        if (req.method() == http::verb::head) {
            http::response<http::empty_body> res{http::status::ok, req.version()};
            fill(res);
            res.content_length(asset.brotli.size());
            return send(std::move(res));
        }
        http::response<http::span_body<const unsigned char>> res{http::status::ok, req.version()};
        fill(res);
        res.body() = {asset.brotli.data(), asset.brotli.size()};
        res.prepare_payload();
        send(std::move(res));
    }

    void bridge_call(const Request& req) {
        if (req.method() != http::verb::post) return send(text_response(req, http::status::method_not_allowed));
        if (req[kBridgeHeader] != "1") return send(text_response(req, http::status::forbidden));
        read_body();
    }

    void run_bridge_call(const Request& req) {
        auto call = nlohmann::json::parse(req.body(), nullptr, false);
        if (call.is_discarded() || !call.is_object()) return send(text_response(req, http::status::bad_request));
        auto cmd = call.find("cmd");
        if (cmd == call.end() || !cmd->is_string()) return send(text_response(req, http::status::bad_request));
        nlohmann::json args = nlohmann::json::object();
        if (auto given = call.find("args"); given != call.end() && !given->is_null()) {
            if (!given->is_object()) return send(text_response(req, http::status::bad_request));
            args = std::move(*given);
        }

        call_version_ = req.version();
        call_keep_alive_ = req.keep_alive();
        BridgeReply reply = park_for_reply();
        try {
            server_.handler(cmd->get<std::string>(), std::move(args), reply);
        } catch (const std::exception& error) {
            reply(false, nlohmann::json(error.what()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
    }

    // Keeps this connection until its reply comes; only the first reply counts.
    BridgeReply park_for_reply() {
        auto pending = server_.pending;
        std::uint64_t id;
        {
            std::lock_guard lock(pending->mutex);
            id = pending->next_id++;
            pending->waiting.emplace(id, shared_from_this());
        }
        return [pending, id](bool ok, std::string json_text) {
            std::lock_guard lock(pending->mutex);
            if (!pending->open) return;
            auto found = pending->waiting.find(id);
            if (found == pending->waiting.end()) return;
            auto connection = std::move(found->second);
            pending->waiting.erase(found);
            net::post(connection->executor(), [connection, ok, text = std::move(json_text)]() mutable {
                connection->answer_bridge_call(ok, std::move(text));
            });
        };
    }

    template <class Message>
    void send(Message&& message) {
        auto owned = std::make_shared<std::decay_t<Message>>(std::forward<Message>(message));
        // Answer, then close: when a body left unread would be taken for the next request, after
        // a refusal, and on a connection without the session, which gets one answer only.
        if (!parser_->is_done() || !session_shown_ || owned->result() == http::status::forbidden)
            owned->keep_alive(false);
        bool close_after = owned->need_eof();
        response_ = owned;
        stream_.expires_after(kIoTimeout);
        http::async_write(stream_, *owned, [self = shared_from_this(), close_after](beast::error_code ec, std::size_t) {
            self->response_.reset();
            if (ec || close_after) return self->close();
            self->read_request();
        });
    }

    void close() {
        slot_.reset();  // before the peer can see the close, so it may connect again at once
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.socket().close(ignored);
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<void> response_;  // the message being written
    ServerState& server_;
    std::optional<ConnectionSlot> slot_;
    bool session_shown_ = false;  // a request on it has shown the session
    unsigned call_version_ = 11;
    bool call_keep_alive_ = true;
};

}  // namespace

struct PageHost::Impl {
    // Declared first so it is destroyed last: queued handlers own connections whose sockets
    // must go before the context does.
    net::io_context io{kIoThreads};
    ServerState server;
    tcp::acceptor acceptor{io};
    net::steady_timer accept_retry{io};
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    std::vector<std::thread> threads;
    std::uint16_t port = 0;

    void accept_next() {
        acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted) return;
            if (ec) {
                // Out of descriptors or similar: wait a little instead of spinning.
                accept_retry.expires_after(kAcceptRetryDelay);
                accept_retry.async_wait([this](beast::error_code wait_ec) {
                    if (!wait_ec) accept_next();
                });
                return;
            }
            auto connection = std::make_shared<Connection>(std::move(socket), server);
            std::shared_ptr<Connection> evicted;
            if (connection->take_slot(evicted)) connection->start();
            if (evicted) evicted->evict();
            accept_next();
        });
    }

    Status listen() {
        beast::error_code ec;
        tcp::endpoint loopback{net::ip::make_address_v4("127.0.0.1"), 0};
        acceptor.open(loopback.protocol(), ec);
        if (!ec) acceptor.bind(loopback, ec);
        if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
        if (!ec) port = acceptor.local_endpoint(ec).port();
        if (ec) return fail_with("页面服务启动失败：", ec.message());
        return {};
    }

    void stop() {
        std::unordered_map<std::uint64_t, std::shared_ptr<Connection>> parked;
        {
            std::lock_guard lock(server.pending->mutex);
            server.pending->open = false;
            parked.swap(server.pending->waiting);
        }
        work.reset();
        io.stop();
        for (auto& thread : threads)
            if (thread.joinable()) thread.join();
        threads.clear();
        parked.clear();  // their sockets close while the context still exists
    }
};

PageHost::PageHost(std::span<const Asset> assets, BridgeHandler handler, PageHostOptions options)
    : impl_(std::make_unique<Impl>()) {
    for (const Asset& asset : assets) impl_->server.assets.emplace(asset.path, &asset);
    impl_->server.handler = std::move(handler);
    impl_->server.entry = std::move(options.entry);
    impl_->server.header_deadline_without_session = options.header_deadline_without_session;
    for (auto& path : options.held_back) impl_->server.held_back.try_emplace(std::move(path), false);
}

PageHost::~PageHost() { impl_->stop(); }

Result<std::string> PageHost::start() {
    Impl& impl = *impl_;
    if (impl.port != 0) return fail("页面服务已经启动");
    if (!impl.server.assets.contains(impl.server.entry)) return fail("页面里没有入口文件 " + impl.server.entry);
    auto code = secure_random_hex(kSecretBytes);
    if (!code) return std::unexpected(code.error());
    auto token = secure_random_hex(kSecretBytes);
    if (!token) return std::unexpected(token.error());
    if (auto listening = impl.listen(); !listening) return std::unexpected(listening.error());

    std::string authority = "127.0.0.1:" + std::to_string(impl.port);
    impl.server.launch_code = std::move(*code);
    impl.server.session_token = std::move(*token);
    impl.server.expected_host = authority;
    impl.server.expected_origin = "http://" + authority;
    impl.server.session_cookie = session_cookie_name();

    impl.work.emplace(impl.io.get_executor());
    impl.accept_next();
    try {
        for (int i = 0; i < kIoThreads; ++i) impl.threads.emplace_back([&io = impl.io] { io.run(); });
    } catch (const std::system_error& error) {
        impl.stop();
        return fail_with("页面服务启动失败：", error.what());
    }
    return "http://" + authority + std::string(kLaunchPath) + "?code=" + impl.server.launch_code;
}

std::uint16_t PageHost::port() const { return impl_->port; }

std::string PageHost::session_cookie_name() const {
    return std::string(kSessionCookiePrefix) + std::to_string(impl_->port);
}

Status PageHost::release_asset(std::string_view path) {
    auto held = impl_->server.held_back.find(std::string(path));
    if (held == impl_->server.held_back.end() || !impl_->server.assets.contains(held->first))
        return fail("页面里没有 " + std::string(path));
    held->second.store(true);
    return {};
}

}  // namespace tessaro::host
