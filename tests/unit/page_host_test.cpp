#include "host/page_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "http_test_client.h"

namespace tessaro::host {
namespace {

using test::HttpRequest;
using test::HttpResponse;
using test::HttpTestClient;
namespace http = test::http;
using nlohmann::json;

// Stand-ins for Brotli streams: any bytes do, the host never looks inside.
constexpr unsigned char kIndexBytes[] = {0x1b, 0x00, 0xff, 0x10, 'h', 't', 'm', 'l', 0x00, 0x7f};
constexpr unsigned char kScriptBytes[] = {0x0b, 0x02, 0x80, 'j', 's'};
const Asset kAssets[] = {
    {"/index.html", "text/html; charset=utf-8", kIndexBytes},
    {"/assets/app.js", "text/javascript; charset=utf-8", kScriptBytes},
};

std::string as_text(std::span<const unsigned char> bytes) { return {bytes.begin(), bytes.end()}; }

bool has_cors_header(const HttpResponse& res) {
    for (const auto& field : res)
        if (std::string_view(field.name_string()).starts_with("Access-Control-")) return true;
    return false;
}

class PageHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto url = host.start();
        ASSERT_TRUE(url) << url.error();
        launch_url = *url;
        launch_target = launch_url.substr(launch_url.find("/__tessaro/"));
    }

    void TearDown() override {
        std::lock_guard lock(repliers_mutex);
        for (auto& thread : repliers) thread.join();
    }

    // Runs work on a thread of the test's own (joined at the end), as a worker pool would.
    void spawn(std::function<void()> work) {
        std::lock_guard lock(repliers_mutex);
        repliers.emplace_back(std::move(work));
    }

    // Exchanges the launch code; gives the "name=value" pair to send back as Cookie.
    std::string open_session() {
        HttpTestClient client(host.port());
        auto res = client.send(client.request(http::verb::get, launch_target));
        EXPECT_EQ(res.result(), http::status::see_other);
        std::string cookie(res[http::field::set_cookie]);
        return cookie.substr(0, cookie.find(';'));
    }

    HttpRequest bridge_request(HttpTestClient& client, const std::string& cookie, std::string body) {
        auto req = client.request(http::verb::post, "/__tessaro/ipc");
        req.set(http::field::cookie, cookie);
        req.set("X-Tessaro-Bridge", "1");
        req.set(http::field::content_type, "application/json");
        req.body() = std::move(body);
        return req;
    }

    HttpRequest asset_request(HttpTestClient& client, const std::string& cookie, std::string_view target) {
        auto req = client.request(http::verb::get, target);
        req.set(http::field::cookie, cookie);
        req.set(http::field::accept_encoding, "gzip, deflate, br");
        return req;
    }

    void reply_later(BridgeReply reply, bool ok, std::string json_text) {
        spawn([reply = std::move(reply), ok, json_text = std::move(json_text)] {
            // Only paces the reply after the call has returned; any delay gives the same answer.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            reply(ok, json_text);
        });
    }

    std::atomic<int> calls{0};
    std::function<void(std::string, json, BridgeReply)> on_call = [](std::string, json, BridgeReply reply) {
        reply(true, "null");
    };
    std::mutex repliers_mutex;
    std::vector<std::thread> repliers;
    // A long header deadline, so that on a busy machine no test's waiting connection runs out.
    PageHost host{kAssets,
                  [this](std::string cmd, json args, BridgeReply reply) {
                      ++calls;
                      on_call(std::move(cmd), std::move(args), std::move(reply));
                  },
                  {.header_deadline_without_session = std::chrono::minutes(10)}};
    std::string launch_url;
    std::string launch_target;
};

TEST_F(PageHostTest, LaunchCodeOpensOneSessionOnlyOnce) {
    EXPECT_TRUE(launch_url.starts_with("http://127.0.0.1:" + std::to_string(host.port()) + "/__tessaro/launch?code="));

    auto launch = [&](std::string_view target) {
        HttpTestClient client(host.port());
        return client.send(client.request(http::verb::get, target));
    };
    auto wrong = launch("/__tessaro/launch?code=0123");
    EXPECT_EQ(wrong.result(), http::status::forbidden);
    EXPECT_EQ(wrong.count(http::field::set_cookie), 0u);

    HttpTestClient client(host.port());
    auto first = client.send(client.request(http::verb::get, launch_target));
    ASSERT_EQ(first.result(), http::status::see_other);
    EXPECT_EQ(first[http::field::location], "/index.html");
    std::string cookie(first[http::field::set_cookie]);
    std::string name = "tessaro_session_" + std::to_string(host.port()) + "=";
    EXPECT_TRUE(cookie.starts_with(name)) << cookie;
    EXPECT_TRUE(cookie.ends_with("; HttpOnly; SameSite=Strict; Path=/")) << cookie;
    EXPECT_GT(cookie.find(';'), name.size() + 16);
    // The browser follows the redirect on the same connection.
    auto page = client.send(asset_request(client, cookie.substr(0, cookie.find(';')), "/index.html"));
    EXPECT_EQ(page.result(), http::status::ok);

    auto again = launch(launch_target);
    EXPECT_EQ(again.result(), http::status::forbidden);
    EXPECT_EQ(again.count(http::field::set_cookie), 0u);
}

TEST_F(PageHostTest, ServesStoredBrotliStreamsAsTheyAre) {
    std::string cookie = open_session();
    HttpTestClient client(host.port());

    struct Case {
        std::string target;
        std::string body;
        std::string_view content_type;
    };
    const Case cases[] = {
        {"/index.html", as_text(kIndexBytes), "text/html; charset=utf-8"},
        {"/", as_text(kIndexBytes), "text/html; charset=utf-8"},
        {"/assets/app.js?v=3", as_text(kScriptBytes), "text/javascript; charset=utf-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto res = client.send(asset_request(client, cookie, c.target));  // one keep-alive connection
        ASSERT_EQ(res.result(), http::status::ok);
        EXPECT_EQ(res.body(), c.body);
        EXPECT_EQ(res[http::field::content_encoding], "br");
        EXPECT_EQ(res[http::field::content_type], c.content_type);
        EXPECT_EQ(res[http::field::cache_control], "no-store");
        EXPECT_EQ(res["X-Content-Type-Options"], "nosniff");
        EXPECT_FALSE(has_cors_header(res));
    }

    auto head = asset_request(client, cookie, "/index.html");
    head.method(http::verb::head);
    auto res = client.send(head);
    EXPECT_EQ(res.result(), http::status::ok);
    EXPECT_EQ(res[http::field::content_length], std::to_string(sizeof kIndexBytes));
    EXPECT_EQ(res[http::field::content_encoding], "br");
    // The connection is still in step after a body-less answer.
    EXPECT_EQ(client.send(asset_request(client, cookie, "/assets/app.js")).body(), as_text(kScriptBytes));
}

TEST_F(PageHostTest, AssetNeedsAClientThatTakesBrotli) {
    std::string cookie = open_session();
    HttpTestClient client(host.port());
    struct Case {
        const char* accept_encoding;  // nullptr: no header
        bool served;
    };
    const Case cases[] = {
        {"br", true},
        {"gzip, deflate, br, zstd", true},
        {"BR;Q=0.5", true},
        {"gzip;q=1.0 , br ; q=0.001", true},
        {"*", true},
        {nullptr, false},
        {"", false},
        {"gzip, deflate", false},
        {"br;q=0", false},
        {"gzip, br;q=0.000", false},
        {"*, br;q=0", false},
        {"*;q=0", false},
        {"brotli", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accept_encoding ? c.accept_encoding : "(none)");
        auto req = asset_request(client, cookie, "/index.html");
        if (c.accept_encoding) req.set(http::field::accept_encoding, c.accept_encoding);
        else req.erase(http::field::accept_encoding);
        auto res = client.send(req);
        EXPECT_EQ(res.result(), c.served ? http::status::ok : http::status::not_acceptable);
        if (!c.served) {
            EXPECT_EQ(res.count(http::field::content_encoding), 0u);
        }
    }
}

TEST_F(PageHostTest, RefusedRequestsRunNothing) {
    std::string cookie = open_session();
    std::string port = std::to_string(host.port());
    struct Case {
        const char* name;
        std::function<void(HttpRequest&)> change;
        http::status expected;
    };
    const Case cases[] = {
        {"no cookie", [](HttpRequest& r) { r.erase(http::field::cookie); }, http::status::forbidden},
        {"forged cookie", [&](HttpRequest& r) { r.set(http::field::cookie, host.session_cookie_name() + "=00"); },
         http::status::forbidden},
        {"the session under another port's name",
         [&](HttpRequest& r) { r.set(http::field::cookie, "tessaro_session_1" + cookie.substr(cookie.find('='))); },
         http::status::forbidden},
        {"other cookie name", [&](HttpRequest& r) { r.set(http::field::cookie, "x" + cookie); },
         http::status::forbidden},
        {"foreign host", [&](HttpRequest& r) { r.set(http::field::host, "localhost:" + port); },
         http::status::forbidden},
        {"host without port", [](HttpRequest& r) { r.set(http::field::host, "127.0.0.1"); }, http::status::forbidden},
        {"no host", [](HttpRequest& r) { r.erase(http::field::host); }, http::status::forbidden},
        {"two hosts", [](HttpRequest& r) { r.insert(http::field::host, "evil.example"); }, http::status::forbidden},
        {"foreign origin", [](HttpRequest& r) { r.set(http::field::origin, "http://evil.example"); },
         http::status::forbidden},
        {"origin on another port", [](HttpRequest& r) { r.set(http::field::origin, "http://127.0.0.1:1"); },
         http::status::forbidden},
        {"null origin", [](HttpRequest& r) { r.set(http::field::origin, "null"); }, http::status::forbidden},
        {"no bridge header", [](HttpRequest& r) { r.erase("X-Tessaro-Bridge"); }, http::status::forbidden},
        {"bridge header not 1", [](HttpRequest& r) { r.set("X-Tessaro-Bridge", "0"); }, http::status::forbidden},
        {"GET on the bridge", [](HttpRequest& r) { r.method(http::verb::get); }, http::status::method_not_allowed},
        {"unknown path", [](HttpRequest& r) { r.target("/__tessaro/other"); }, http::status::not_found},
        {"POST to an asset", [](HttpRequest& r) { r.target("/index.html"); }, http::status::method_not_allowed},
        {"body not JSON", [](HttpRequest& r) { r.body() = "{cmd: x}"; }, http::status::bad_request},
        {"body not an object", [](HttpRequest& r) { r.body() = R"(["x"])"; }, http::status::bad_request},
        {"no cmd", [](HttpRequest& r) { r.body() = R"({"args":{}})"; }, http::status::bad_request},
        {"cmd not a text", [](HttpRequest& r) { r.body() = R"({"cmd":7})"; }, http::status::bad_request},
        {"args not an object", [](HttpRequest& r) { r.body() = R"({"cmd":"x","args":[1]})"; },
         http::status::bad_request},
        {"invalid UTF-8", [](HttpRequest& r) { r.body() = "{\"cmd\":\"\xff\"}"; }, http::status::bad_request},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestClient client(host.port());  // a refusal before the body closes the connection
        auto req = bridge_request(client, cookie, R"({"cmd":"x","args":{}})");
        c.change(req);
        auto res = client.send(req);
        EXPECT_EQ(res.result(), c.expected);
        EXPECT_FALSE(has_cors_header(res));
    }
    EXPECT_EQ(calls.load(), 0);

    // The same request unchanged does reach the handler, so the refusals above were the guards'.
    HttpTestClient client(host.port());
    EXPECT_EQ(client.send(bridge_request(client, cookie, R"({"cmd":"x","args":{}})")).result(), http::status::ok);
    EXPECT_EQ(calls.load(), 1);
}

// Without the session only the launch URL works, and every refusal ends its connection, so a
// local process without the session cannot keep connections by sending refused requests.
TEST_F(PageHostTest, NothingButTheLaunchUrlWorksBeforeTheSessionAndRefusalsEndTheirConnection) {
    struct Case {
        const char* name;
        std::function<HttpRequest(HttpTestClient&)> make;
        http::status expected;
    };
    const Case cases[] = {
        {"an asset",
         [](HttpTestClient& c) {
             auto r = c.request(http::verb::get, "/index.html");
             r.set(http::field::accept_encoding, "br");
             return r;
         },
         http::status::forbidden},
        {"the launch URL under a foreign host",
         [&](HttpTestClient& c) {
             auto r = c.request(http::verb::get, launch_target);
             r.set(http::field::host, "evil.example:" + std::to_string(host.port()));
             return r;
         },
         http::status::forbidden},
        {"a wrong code", [](HttpTestClient& c) { return c.request(http::verb::get, "/__tessaro/launch?code=0123"); },
         http::status::forbidden},
        {"POST to the launch URL", [&](HttpTestClient& c) { return c.request(http::verb::post, launch_target); },
         http::status::method_not_allowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestClient client(host.port());
        auto res = client.send(c.make(client));
        EXPECT_EQ(res.result(), c.expected);
        EXPECT_EQ(res[http::field::connection], "close");
        EXPECT_TRUE(client.closed_by_server());
    }

    // None of these used up the code.
    std::string cookie = open_session();

    // A refusal ends even a connection that has shown the session.
    HttpTestClient client(host.port());
    ASSERT_EQ(client.send(asset_request(client, cookie, "/index.html")).result(), http::status::ok);
    auto forged = asset_request(client, cookie, "/index.html");
    forged.set(http::field::origin, "http://evil.example");
    EXPECT_EQ(client.send(forged).result(), http::status::forbidden);
    EXPECT_TRUE(client.closed_by_server());
}

TEST_F(PageHostTest, OversizedBodyIsRefusedBeforeItIsRead) {
    std::string cookie = open_session();
    HttpTestClient client(host.port());
    client.write_raw("POST /__tessaro/ipc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host.port()) +
                     "\r\nCookie: " + cookie + "\r\nX-Tessaro-Bridge: 1\r\nContent-Length: 9437184\r\n\r\n{");
    EXPECT_EQ(client.read().result(), http::status::payload_too_large);
    EXPECT_TRUE(client.closed_by_server());
    EXPECT_EQ(calls.load(), 0);
}

// Who is asking is decided from the header alone: a refused request's body is never waited
// for, and its connection is closed, since the unread body would leave it out of step.
TEST_F(PageHostTest, RefusalComesBeforeTheBody) {
    std::string cookie = open_session();
    const std::string host_line = "Host: 127.0.0.1:" + std::to_string(host.port()) + "\r\n";
    const std::string session_lines = "Cookie: " + cookie + "\r\nX-Tessaro-Bridge: 1\r\n";
    const std::string long_body = "Content-Length: 4000000\r\n";
    struct Case {
        const char* name;
        std::string head;  // the request line and header fields; no body follows
        http::status expected;
    };
    const Case cases[] = {
        {"no cookie", "POST /__tessaro/ipc HTTP/1.1\r\n" + host_line + "X-Tessaro-Bridge: 1\r\n" + long_body,
         http::status::forbidden},
        {"forged cookie",
         "POST /__tessaro/ipc HTTP/1.1\r\n" + host_line + "Cookie: " + host.session_cookie_name() +
             "=00\r\nX-Tessaro-Bridge: 1\r\n" + long_body,
         http::status::forbidden},
        {"foreign host", "POST /__tessaro/ipc HTTP/1.1\r\nHost: evil.example\r\n" + session_lines + long_body,
         http::status::forbidden},
        {"foreign origin",
         "POST /__tessaro/ipc HTTP/1.1\r\n" + host_line + "Origin: http://evil.example\r\n" + session_lines + long_body,
         http::status::forbidden},
        {"no bridge header", "POST /__tessaro/ipc HTTP/1.1\r\n" + host_line + "Cookie: " + cookie + "\r\n" + long_body,
         http::status::forbidden},
        {"chunked, no cookie",
         "POST /__tessaro/ipc HTTP/1.1\r\n" + host_line + "X-Tessaro-Bridge: 1\r\nTransfer-Encoding: chunked\r\n",
         http::status::forbidden},
        {"a body to the launch URL", "POST " + launch_target + " HTTP/1.1\r\n" + host_line + long_body,
         http::status::method_not_allowed},
        {"a body to an asset", "POST /index.html HTTP/1.1\r\n" + host_line + session_lines + long_body,
         http::status::method_not_allowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestClient client(host.port());
        client.write_raw(c.head + "\r\n");
        auto res = client.read();
        EXPECT_EQ(res.result(), c.expected);
        EXPECT_EQ(res[http::field::connection], "close");
        EXPECT_TRUE(client.closed_by_server());
    }
    EXPECT_EQ(calls.load(), 0);

    // A call that may run does get its body read, also when the body comes after the header,
    // and its connection stays open.
    HttpTestClient client(host.port());
    const std::string body = R"({"cmd":"x"})";
    client.write_raw("POST /__tessaro/ipc HTTP/1.1\r\n" + host_line + session_lines +
                     "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    client.write_raw(body);
    auto answered = client.read();
    EXPECT_EQ(answered.result(), http::status::ok);
    EXPECT_EQ(answered.body(), R"({"ok":true,"value":null})");
    EXPECT_EQ(client.send(bridge_request(client, cookie, body)).result(), http::status::ok);
    EXPECT_EQ(calls.load(), 2);
}

// When every slot is taken, a newcomer takes the slot of the oldest connection that has not
// shown the session, so idle local clients cannot keep the page out. Only when every slot
// holds the session is a newcomer closed at once; a slot is free again once its connection ends.
TEST_F(PageHostTest, NewcomerBeyondTheCapTakesTheSlotOfTheOldestConnectionWithoutTheSession) {
    HttpTestClient opener(host.port());
    auto launched = opener.send(opener.request(http::verb::get, launch_target));
    ASSERT_EQ(launched.result(), http::status::see_other);
    std::string set_cookie(launched[http::field::set_cookie]);
    std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
    opener.shutdown_send();
    ASSERT_TRUE(opener.closed_by_server());  // its slot is free before the cap is filled

    std::vector<std::unique_ptr<HttpTestClient>> held;  // connected, nothing sent
    for (std::size_t i = 0; i < PageHost::kMaxConnections; ++i)
        held.push_back(std::make_unique<HttpTestClient>(host.port()));

    HttpTestClient newcomer(host.port());
    EXPECT_EQ(newcomer.send(bridge_request(newcomer, cookie, R"({"cmd":"x"})")).result(), http::status::ok);
    EXPECT_TRUE(held[0]->closed_by_server());
    // Only the oldest gave way: the next one still answers, and now holds the session.
    EXPECT_EQ(held[1]->send(asset_request(*held[1], cookie, "/index.html")).result(), http::status::ok);

    // Every slot holding the session: a newcomer is closed at once, whatever it sends.
    for (std::size_t i = 2; i < held.size(); ++i)
        ASSERT_EQ(held[i]->send(asset_request(*held[i], cookie, "/index.html")).result(), http::status::ok) << i;
    for (int i = 0; i < 3; ++i) {
        HttpTestClient extra(host.port());
        EXPECT_ANY_THROW(extra.send(asset_request(extra, cookie, "/index.html"))) << i;
    }

    held[1]->shutdown_send();
    ASSERT_TRUE(held[1]->closed_by_server());
    HttpTestClient client(host.port());
    EXPECT_EQ(client.send(bridge_request(client, cookie, R"({"cmd":"x"})")).result(), http::status::ok);
    EXPECT_EQ(calls.load(), 2);
}

TEST_F(PageHostTest, BridgeAnswersWhenTheReplyComesFromAnotherThread) {
    std::string cookie = open_session();
    std::mutex seen_mutex;
    std::vector<std::pair<std::string, json>> seen;
    on_call = [&](std::string cmd, json args, BridgeReply reply) {
        {
            std::lock_guard lock(seen_mutex);
            seen.emplace_back(cmd, args);
        }
        if (cmd == "fails") reply_later(std::move(reply), false, R"("名称最多 12 个字")");
        else reply_later(std::move(reply), true, R"({"id":"a1","n":[1,2]})");
    };

    HttpTestClient client(host.port());
    auto ok = client.send(bridge_request(client, cookie, R"({"cmd":"list_instances","args":{"id":"a1"}})"));
    ASSERT_EQ(ok.result(), http::status::ok);
    EXPECT_EQ(ok[http::field::content_type], "application/json");
    EXPECT_EQ(json::parse(ok.body()), json::parse(R"({"ok":true,"value":{"id":"a1","n":[1,2]}})"));
    EXPECT_FALSE(has_cors_header(ok));

    // Same connection, kept alive; args left out arrive as an empty object.
    auto failed = client.send(bridge_request(client, cookie, R"({"cmd":"fails"})"));
    ASSERT_EQ(failed.result(), http::status::ok);
    EXPECT_EQ(json::parse(failed.body()), json::parse(R"({"ok":false,"error":"名称最多 12 个字"})"));

    std::lock_guard lock(seen_mutex);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "list_instances");
    EXPECT_EQ(seen[0].second, json::parse(R"({"id":"a1"})"));
    EXPECT_EQ(seen[1].first, "fails");
    EXPECT_EQ(seen[1].second, json::object());
}

TEST_F(PageHostTest, OnlyTheFirstReplyCountsAndAThrowingHandlerStillAnswers) {
    std::string cookie = open_session();
    on_call = [](std::string cmd, json, BridgeReply reply) {
        if (cmd == "throws") throw std::runtime_error("boom");
        reply(true, "1");
        reply(true, "2");
        reply(false, "3");
    };
    HttpTestClient client(host.port());
    auto twice = client.send(bridge_request(client, cookie, R"({"cmd":"twice"})"));
    EXPECT_EQ(json::parse(twice.body()), json::parse(R"({"ok":true,"value":1})"));
    auto thrown = client.send(bridge_request(client, cookie, R"({"cmd":"throws"})"));
    EXPECT_EQ(json::parse(thrown.body()), json::parse(R"({"ok":false,"error":"boom"})"));
    // Nothing stray was written after the first answer.
    EXPECT_EQ(client.send(bridge_request(client, cookie, R"({"cmd":"twice"})")).body(), R"({"ok":true,"value":1})");
}

TEST_F(PageHostTest, ConcurrentCallsAreAllInFlightAtOnce) {
    constexpr int kClients = 8;
    std::string cookie = open_session();

    // The handler holds every reply until all calls have arrived, then answers in reverse
    // order: this only finishes if the host runs the calls side by side.
    std::mutex mutex;
    std::vector<std::pair<json, BridgeReply>> held;
    on_call = [&](std::string, json args, BridgeReply reply) {
        std::lock_guard lock(mutex);
        held.emplace_back(std::move(args), std::move(reply));
        if (held.size() == kClients) {
            auto batch = std::move(held);
            spawn([batch = std::move(batch)] {
                for (auto it = batch.rbegin(); it != batch.rend(); ++it)
                    it->second(true, json{{"echo", it->first["n"]}}.dump());
            });
        }
    };

    std::vector<std::thread> clients;
    std::vector<json> answers(kClients);
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            try {
                HttpTestClient client(host.port());
                auto res = client.send(bridge_request(client, cookie, json{{"cmd", "echo"}, {"args", {{"n", i}}}}.dump()));
                answers[i] = json::parse(res.body());
            } catch (const std::exception& error) {
                answers[i] = error.what();
            }
        });
    }
    for (auto& thread : clients) thread.join();
    for (int i = 0; i < kClients; ++i) EXPECT_EQ(answers[i], (json{{"ok", true}, {"value", {{"echo", i}}}})) << i;
}

// A browser sends every cookie of 127.0.0.1 to every port: two hosts seen by one browser profile
// each find their own session among them.
TEST(PageHostSessions, TwoHostsInOneBrowserKeepTheirSessions) {
    auto echo = [](std::string, json, BridgeReply reply) { reply(true, "1"); };
    PageHost first(kAssets, echo), second(kAssets, echo);
    std::string jar;  // the browser's cookies for 127.0.0.1, in the order they were set
    std::vector<std::pair<PageHost*, std::string>> launches;
    for (PageHost* host : {&first, &second}) {
        auto url = host->start();
        ASSERT_TRUE(url) << url.error();
        launches.emplace_back(host, url->substr(url->find("/__tessaro/")));
    }
    for (auto& [host, target] : launches) {
        HttpTestClient client(host->port());
        std::string set_cookie(client.send(client.request(http::verb::get, target))[http::field::set_cookie]);
        jar += (jar.empty() ? "" : "; ") + set_cookie.substr(0, set_cookie.find(';'));
    }
    for (PageHost* host : {&first, &second}) {
        HttpTestClient client(host->port());
        auto req = client.request(http::verb::post, "/__tessaro/ipc");
        req.set(http::field::cookie, jar);
        req.set("X-Tessaro-Bridge", "1");
        req.body() = R"({"cmd":"x"})";
        EXPECT_EQ(client.send(req).result(), http::status::ok) << host->port();
    }
}

// The window's entry decides where the launch leads; a plugin's script stays hidden until the
// plugin is attached to the window.
TEST(PageHostOptions, EntryAndHeldBackAssets) {
    auto echo = [](std::string, json, BridgeReply reply) { reply(true, "1"); };
    PageHost missing(kAssets, echo, {.entry = "/main.html"});
    EXPECT_FALSE(missing.start());

    PageHost host(kAssets, echo, {.entry = "/assets/app.js", .held_back = {"/index.html"}});
    auto url = host.start();
    ASSERT_TRUE(url) << url.error();
    HttpTestClient client(host.port());
    auto launched = client.send(client.request(http::verb::get, url->substr(url->find("/__tessaro/"))));
    EXPECT_EQ(launched[http::field::location], "/assets/app.js");
    std::string set_cookie(launched[http::field::set_cookie]);
    auto get = [&](std::string_view target) {
        auto req = client.request(http::verb::get, target);
        req.set(http::field::cookie, set_cookie.substr(0, set_cookie.find(';')));
        req.set(http::field::accept_encoding, "br");
        return client.send(req).result();
    };
    EXPECT_EQ(get("/"), http::status::ok);  // the entry
    EXPECT_EQ(get("/index.html"), http::status::not_found);
    EXPECT_FALSE(host.release_asset("/assets/app.js"));  // not held back
    EXPECT_FALSE(host.release_asset("/none.js"));
    ASSERT_TRUE(host.release_asset("/index.html"));
    EXPECT_EQ(get("/index.html"), http::status::ok);
}

// A connection that has not shown the session gets a short while for its request's header,
// whether it sends nothing or trickles it; one that has shown it keeps the usual time-out.
TEST(PageHostDeadlines, HeaderDeadlineHoldsOnlyWithoutTheSession) {
    auto echo = [](std::string, json, BridgeReply reply) { reply(true, "1"); };
    PageHost host(kAssets, echo, {.header_deadline_without_session = std::chrono::milliseconds(200)});
    auto url = host.start();
    ASSERT_TRUE(url) << url.error();
    // The session's own connection has those 200 ms too, until its launch code arrives. A loaded
    // machine may pause this thread longer between connecting and sending; the host then rightly
    // closes it unread, the code still unused, and a new connection tries again.
    std::unique_ptr<HttpTestClient> session;
    HttpResponse launched;
    for (int attempt = 0; attempt < 20 && !session; ++attempt) {
        auto client = std::make_unique<HttpTestClient>(host.port());
        try {
            launched = client->send(client->request(http::verb::get, url->substr(url->find("/__tessaro/"))));
            session = std::move(client);
        } catch (const std::exception&) {
        }
    }
    ASSERT_TRUE(session) << "no connection could show its launch code";
    ASSERT_EQ(launched.result(), http::status::see_other);
    std::string set_cookie(launched[http::field::set_cookie]);
    auto page = [&] {
        auto req = session->request(http::verb::get, "/index.html");
        req.set(http::field::cookie, set_cookie.substr(0, set_cookie.find(';')));
        req.set(http::field::accept_encoding, "br");
        return session->send(req).result();
    };
    ASSERT_EQ(page(), http::status::ok);

    HttpTestClient silent(host.port());
    EXPECT_TRUE(silent.closed_by_server());
    HttpTestClient trickling(host.port());
    try {
        trickling.write_raw("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host.port()) + "\r\n");
    } catch (const std::exception&) {
        // Closed before this thread came to write: the same outcome, sooner.
    }
    EXPECT_TRUE(trickling.closed_by_server());

    // The session's connection has been idle longer than that deadline, and still answers.
    EXPECT_EQ(page(), http::status::ok);
}

TEST(PageHostLifetime, ReplyAfterTheHostIsGoneIsHarmless) {
    BridgeReply kept;
    std::mutex mutex;
    std::condition_variable arrived;
    std::string cookie;
    {
        PageHost host(kAssets, [&](std::string, json, BridgeReply reply) {
            std::lock_guard lock(mutex);
            kept = std::move(reply);
            arrived.notify_all();
        });
        auto url = host.start();
        ASSERT_TRUE(url) << url.error();
        HttpTestClient opener(host.port());
        auto launched = opener.send(opener.request(http::verb::get, url->substr(url->find("/__tessaro/"))));
        std::string set_cookie(launched[http::field::set_cookie]);
        cookie = set_cookie.substr(0, set_cookie.find(';'));

        // A call whose answer never comes before the host shuts down.
        HttpTestClient caller(host.port());
        auto req = caller.request(http::verb::post, "/__tessaro/ipc");
        req.set(http::field::cookie, cookie);
        req.set("X-Tessaro-Bridge", "1");
        req.body() = R"({"cmd":"slow"})";
        req.prepare_payload();
        std::ostringstream raw;
        raw << req;
        caller.write_raw(raw.str());
        std::unique_lock lock(mutex);
        ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(60), [&] { return bool(kept); }));  // only for a hang
    }
    kept(true, "null");
}

}  // namespace
}  // namespace tessaro::host
