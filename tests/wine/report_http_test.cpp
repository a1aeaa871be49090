// Reports over the real WinHTTP client against a real server on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <windows.h>

#include <atomic>
#include <memory>

#include "../unit/test_env.h"
#include "app/report_platform.h"
#include "app/reports.h"
#include "loopback_server.h"
#include "win/registry.h"

namespace tessaro::app {
namespace {

using test::CannedReply;
using test::LoopbackServer;
using test::ScopedEnv;

struct Lines {
    std::mutex lock;
    std::vector<std::string> lines;
    std::vector<std::string> take() {
        std::lock_guard g(lock);
        return lines;
    }
};

// The product's ten seconds are the subject of one test only; the others give the client far more,
// so that on a loaded machine the server's answer, never the client's clock, decides the outcome.
constexpr std::chrono::milliseconds kPatientClient = std::chrono::minutes(5);

ReportDeps deps_for(const std::string& base, Lines& lines,
                    std::chrono::milliseconds limit = kPatientClient) {
    return {system_form_transport(limit), [] { return std::optional<std::string>("dk-1"); },
            [&lines](std::string_view line) {
                std::lock_guard g(lines.lock);
                lines.lines.emplace_back(line);
            },
            base};
}

const char kBody[] =
    "device_key=dk-1&device_name=%E6%B5%8B%E8%AF%95+PC&platform=windows&app_version=0.4.16"
    "&action=%E6%89%93%E5%BC%80%E5%88%86%E8%BA%AB&error=%E5%A4%B1%E8%B4%A5%EF%BC%9A+a%2Bb%3Dc"
    "&content=%E3%80%90%E8%AF%8A%E6%96%AD%E3%80%91%0A%7E%2Fx";

TEST(ReportHttp, EachServerAnswerGivesItsStandardErrorLines) {
    struct Case {
        const char* name;
        CannedReply reply;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"code 1 with data", {200, R"({"code":1,"msg":"ok","data":{"id":1}})"}, {}},
        {"code 1 with null data", {200, R"({"code":1,"data":null})"}, {"[诊断上报] 失败：服务器没有返回数据"}},
        {"code 0 with msg", {500, R"({"code":0,"msg":"上报太频繁"})", true}, {"[诊断上报] 失败：上报太频繁"}},
        {"invalid JSON",
         {502, "<html>bad gateway</html>", false, {}, "text/html"},
         {"[诊断上报] 失败：服务器返回异常：parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '<'"}},
    };
    ScopedEnv computer("COMPUTERNAME", " 测试 PC ");
    for (const auto& c : cases) {
        LoopbackServer server([&](const test::SeenRequest&) { return c.reply; });
        Lines lines;
        send_log_report("打开分身", "失败： a+b=c", "【诊断】\n~/x", deps_for(server.base(), lines));
        auto seen = server.requests();
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0].method, "POST");
        EXPECT_EQ(seen[0].target, "/api/log/report");
        EXPECT_EQ(seen[0].content_type, "application/x-www-form-urlencoded");
        EXPECT_EQ(seen[0].body, kBody) << c.name;
        EXPECT_EQ(lines.take(), c.lines) << c.name;
    }
}

TEST(ReportHttp, ASlowServerTimesOutAfterTenSeconds) {
    LoopbackServer server([](const test::SeenRequest&) {
        // Far later than the client's limit, so even a loaded machine times out before it.
        return CannedReply{200, R"({"code":1,"data":1})", false, std::chrono::milliseconds(120'000)};
    });
    Lines lines;
    auto started = std::chrono::steady_clock::now();
    send_log_report("a", "", "c", deps_for(server.base(), lines, std::chrono::seconds(10)));
    auto took = std::chrono::steady_clock::now() - started;
    // Not before ten seconds; that it gave up rather than waited for the reply shows in the lines.
    EXPECT_GE(took, std::chrono::milliseconds(9'500));
    auto got = lines.take();
    ASSERT_EQ(got.size(), 2u);
    // WinHTTP's own clock is set to the same end as ours, and under Wine its socket may run out a
    // moment first with the socket's code: both are this time-out.
    const std::string timed_out = "[诊断上报] 请求 /api/log/report 失败：error sending request for url (" +
                                  server.base() + "/api/log/report): operation timed out (os error ";
    EXPECT_TRUE(got[0] == timed_out + "12002)" || got[0] == timed_out + "10060)") << got[0];
    EXPECT_EQ(got[1], "[诊断上报] 失败：连接服务器超时（10 秒），请检查网络后重试");
}

TEST(ReportHttp, NobodyListeningIsTheNetworkText) {
    // A port bound but not listening: connections are refused, and no other program on this
    // shared machine can start listening on it meanwhile.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket taken(io);
    taken.open(boost::asio::ip::tcp::v4());
    taken.bind({boost::asio::ip::make_address_v4("127.0.0.1"), 0});
    const std::string base = "http://127.0.0.1:" + std::to_string(taken.local_endpoint().port());
    Lines lines;
    send_log_report("a", "b", "c", deps_for(base, lines));
    auto got = lines.take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].starts_with("[诊断上报] 请求 /api/log/report 失败：error sending request for url (" + base))
        << got[0];
    EXPECT_NE(got[0].find("connect"), std::string::npos) << got[0];
    EXPECT_EQ(got[1], "[诊断上报] 失败：连不上服务器，请检查网络后重试");
}

// The page gets the acknowledgement's answer while its report is still on its way: the server
// holds the report until the acknowledgement has answered.
TEST(ReportHttp, TheRiskAcknowledgementAnswersWhileItsReportIsHeld) {
    test::ScopedAppData data;
    LoopbackServer server([](const test::SeenRequest&) {
        CannedReply reply{200, R"({"code":1,"data":1})"};
        reply.held = true;
        return reply;
    });
    // Shared with the detached report, which may outlive a failed test.
    // A mutex and condition rather than std::atomic::wait, whose fallback on this platform can
    // miss a notify that comes between its check and its sleep, and then sleeps for good.
    struct Report {
        Lines lines;
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        bool is_done() {
            std::lock_guard g(lock);
            return done;
        }
    };
    auto report = std::make_shared<Report>();
    ReportDeps deps = deps_for(server.base(), report->lines);
    deps.error_line = [report](std::string_view line) {
        std::lock_guard g(report->lines.lock);
        report->lines.lines.emplace_back(line);
    };
    deps.transport = [report, post = deps.transport](const std::string& url, const std::string& body) {
        auto reply = post(url, body);
        {
            std::lock_guard g(report->lock);
            report->done = true;
        }
        report->changed.notify_all();
        return reply;
    };

    auto now = ack_risk_notice("create", deps);
    ASSERT_TRUE(now) << now.error();
    EXPECT_FALSE(report->is_done()) << "the acknowledgement waited for its report";
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_NE(server.requests()[0].body.find("&action=%E9%A3%8E%E9%99%A9%E5%91%8A%E7%9F%A5%E7%A1%AE%E8%AE%A4&"),
              std::string::npos);

    server.release();
    {
        // The bound is only for a hung client.
        std::unique_lock g(report->lock);
        ASSERT_TRUE(report->changed.wait_for(g, std::chrono::minutes(2), [&] { return report->done; }));
    }
    EXPECT_TRUE(report->lines.take().empty());
}

TEST(ReportHttp, SystemDepsUseTheVariableAndAKeyedMachineHash) {
    LoopbackServer server([](const test::SeenRequest&) { return CannedReply{200, R"({"code":1,"data":1})"}; });
    ScopedEnv base("TESSARO_REPORT_BASE", server.base() + "/");
    auto guid = win::read_registry_text(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", "MachineGuid",
                                        KEY_QUERY_VALUE | KEY_WOW64_64KEY);
    ASSERT_TRUE(guid);
    report_failure("a", "b", "c");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/api/log/report");
    EXPECT_TRUE(seen[0].body.starts_with("device_key=" + device_key_from_machine_id(*guid) + "&")) << seen[0].body;
    EXPECT_EQ(seen[0].body.find(*guid), std::string::npos);
}

}  // namespace
}  // namespace tessaro::app
