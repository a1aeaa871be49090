/*
 * Tests the report helpers: form encoding, the device fields and keyed device hash, strict reading
 * of the server's JSON envelope, error folding, and the diagnostic and risk-acknowledgement texts.
 * Sending goes through injected ReportDeps. FakeServer builds those deps: its transport records
 * each post under a mutex and answers from a scripted value, its key source can report no key, and
 * its log sink collects lines. The risk-notice tests run under ScopedAppData, so the store is
 * saved and loaded in a scratch folder, and they poll until the post lands before checking the
 * body. ScopedEnv sets COMPUTERNAME and HOME for the cases that read them.
 */
#include "app/reports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "store/store.h"
#include "test_env.h"

namespace tessaro::app {
namespace {

using test::ScopedAppData;
using test::ScopedEnv;

// The cases pin the form-urlencoded rules. Letters, digits and *-._ stay as they are, and a space
// becomes +. Every other byte, including ~ and each UTF-8 byte of non-ASCII text, becomes
// upper-case %XX.
TEST(ReportForm, EncodesLikeTheWhatwgSerializer) {
    const std::pair<std::string, std::string> cases[] = {
        {"aZ09*-._", "aZ09*-._"},
        {"a b", "a+b"},
        {"&=+%/~?#", "%26%3D%2B%25%2F%7E%3F%23"},
        {"分身", "%E5%88%86%E8%BA%AB"},
        {"a\r\nb\t", "a%0D%0Ab%09"},
        {"", ""},
    };
    for (const auto& [value, encoded] : cases) {
        EXPECT_EQ(encode_form({{"k", value}}), "k=" + encoded) << value;
    }
    // Keys are encoded the same way as values, pairs are joined with & in the order given, and an
    // empty value still keeps its =.
    EXPECT_EQ(encode_form({{"a b", "1"}, {"c", ""}, {"d", "x"}}), "a+b=1&c=&d=x");
}

// nullopt unsets COMPUTERNAME. Surrounding ASCII whitespace and the ideographic space U+3000 are
// trimmed while inner spaces stay, and an empty or blank name falls back to the placeholder. The
// four pairs must come in exactly this order.
TEST(ReportForm, DeviceFieldsInOrderWithTheComputerName) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "未命名的 Windows 电脑"},
        {"   ", "未命名的 Windows 电脑"},
        {"", "未命名的 Windows 电脑"},
        {" \tDESK-01\u3000", "DESK-01"},
        {"工作 电脑", "工作 电脑"},
    };
    for (const auto& [variable, name] : cases) {
        ScopedEnv computer("COMPUTERNAME", variable);
        FormPairs expected = {{"device_key", "k1"}, {"device_name", name}, {"platform", "windows"}, {"app_version", "0.4.16"}};
        EXPECT_EQ(device_fields("k1"), expected) << variable.value_or("(unset)");
    }
}

// The identifier is trimmed and case-folded before hashing, so the padded lower-case form gives
// the same key. One changed character gives a different key, and no part of the identifier appears
// in the key.
TEST(ReportForm, DeviceKeyIsAStableKeyedHashNeverTheIdentifier) {
    const std::string guid = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    std::string key = device_key_from_machine_id(guid);
    // HMAC-SHA-256 under the program's own label, of the lower-case identifier.
    EXPECT_EQ(key, "bfbfa76869b5300e2e03d60347d07c5b5cc3873845a03ecf757565febe85b1d9");
    EXPECT_EQ(device_key_from_machine_id(" 6f9619ff-8b86-d011-b42d-00c04fc964ff\n"), key);
    EXPECT_NE(device_key_from_machine_id("6f9619ff-8b86-d011-b42d-00c04fc964fe"), key);
    EXPECT_EQ(key.find("6f9619ff"), std::string::npos);
}

// Unknown fields such as extra are ignored. code is required and must be a JSON integer within
// int32, so -2147483648 passes while 2147483648, 1.0 and "1" fail. msg may be absent (read as
// empty) but not null, and a null data reads as empty.
TEST(ReportEnvelope, ReadsStrictly) {
    auto ok = read_api_envelope(R"({"code":1,"msg":"好","data":{"id":7},"extra":[1]})");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->code, 1);
    EXPECT_EQ(ok->msg, "好");
    EXPECT_EQ(ok->data, nlohmann::json({{"id", 7}}));

    auto bare = read_api_envelope(R"({"code":-2147483648,"data":null})");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(bare->code, INT32_MIN);
    EXPECT_EQ(bare->msg, "");
    EXPECT_FALSE(bare->data);

    // Duplicate keys, trailing text, a non-object top level, a missing code and empty input each
    // make the read fail.
    for (std::string_view bad : {"", "not json", R"({"code":1,"code":1})", R"({"msg":"x"})", R"({"code":1.0})",
                                 R"({"code":"1"})", R"({"code":2147483648})", R"({"code":1,"msg":null})", "[1]",
                                 R"({"code":1} x)"}) {
        EXPECT_FALSE(read_api_envelope(bad)) << bad;
    }
}

// A reply may nest as deep as its 1 MiB allows; reading it must not recurse once per level.
TEST(ReportEnvelope, DeeplyNestedRepliesAreReadWithoutExhaustingTheStack) {
    // 400,000 brackets each way make an 800,000-byte nesting, which stays under the 1 MiB size
    // named above.
    constexpr std::size_t kDepth = 400'000;
    std::string nested = std::string(kDepth, '[') + std::string(kDepth, ']');

    auto data = read_api_envelope(R"({"code":1,"data":)" + nested + "}");
    ASSERT_TRUE(data) << data.error();
    ASSERT_TRUE(data->data);
    EXPECT_TRUE(data->data->is_array());

    // The same depth placed in code must still end in the ordinary type error naming the field,
    // not in a crash.
    auto code = read_api_envelope(R"({"code":)" + nested + "}");
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error(), "field `code`: invalid value: a sequence, expected i32");
}

// After trimming, each occurrence of home is replaced by ~, so a home of "/" turns every slash
// into ~. An empty or absent home leaves the text unchanged.
TEST(ReportTexts, ErrorIsTrimmedAndHomeFolded) {
    struct Case {
        std::string error;
        std::optional<std::string> home;
        std::string shown;
    };
    const Case cases[] = {
        {"\n\n  打开失败 \n", std::nullopt, "打开失败"},
        {"/home/ann/a and /home/ann/b", "/home/ann", "~/a and ~/b"},
        {"/Users/ann/x", "/home/ann", "~/x"},
        {"/home/ann/x", "", "/home/ann/x"},
        {"/x/y", "/", "~x~y"},  // nothing after the last slash: only the whole value is folded
        {"C:\\u\\x", "C:\\u", "~\\x"},
    };
    for (const auto& c : cases) EXPECT_EQ(fold_error_text(c.error, c.home), c.shown) << c.error;
}

// The diagnostic text lays out time, action, error and environment in a fixed order. Only the
// exact scene "startup" gets the after-upgrade wording; "Startup", "create" and an empty scene all
// get the before-first-creation wording.
TEST(ReportTexts, DiagnosticAndAcknowledgementTexts) {
    EXPECT_EQ(format_diagnostic_report("0.4.16", "2025-03-07 09:05", "创建分身", "出错了"),
              "【Tessaro 诊断信息】\n时间：2025-03-07 09:05\n操作：创建分身\n\n── 错误 ──\n出错了\n\n── 运行环境 ──\n"
              "Tessaro：0.4.16\n系统：windows\n");

    const std::string tail =
        "\nTessaro：0.4.16\n\n用户已勾选「我已阅读并知晓上述风险，同意由本人自行承担」并点击确认。\n"
        "告知内容：Tessaro通过复制一份微信、改掉身份标识并重新签名实现多开，微信官方不支持；微信可能判定设备环境异常，"
        "对微信号限制登录、限制社交功能，严重时封号；风险由用户自行承担，Tessaro无法阻止微信的判定，也无法帮忙解除限制。";
    EXPECT_EQ(risk_ack_text("未知时间", "startup", 3, "0.4.16"),
              "【Tessaro 风险告知确认】\n时间：未知时间\n场景：升级后首次启动（已有分身的老用户补弹）\n弹出时已有分身：3 个" + tail);
    for (std::string scene : {"create", "Startup", ""}) {
        EXPECT_EQ(risk_ack_text("2025-03-07 09:05", scene, 0, "0.4.16"),
                  "【Tessaro 风险告知确认】\n时间：2025-03-07 09:05\n场景：首次创建分身前\n弹出时已有分身：0 个" + tail)
            << scene;
    }
}

// A report transport that answers from a script and records what it was given.
struct FakeServer {
    // Guards posts and lines, because the transport and log sink may run on the report worker
    // thread while the test reads them.
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> posts;  // url, body
    std::vector<std::string> lines;
    // The default answer is a success envelope: code 1 with non-null data.
    std::expected<std::string, TransportFailure> answer = std::string(R"({"code":1,"data":true})");
    // Setting this to nullopt makes the key source report that there is no device key.
    std::optional<std::string> key = "dk";

    // The lambdas capture this, so the FakeServer must outlive every copy of the returned deps.
    ReportDeps deps() {
        return {
            [this](const std::string& url, const std::string& body) {
                std::lock_guard g(lock);
                posts.emplace_back(url, body);
                return answer;
            },
            [this] { return key; },
            [this](std::string_view line) {
                std::lock_guard g(lock);
                lines.emplace_back(line);
            },
            "http://127.0.0.1:9",
        };
    }
};

// Each case gets a fresh server, and the body is the device fields followed by action, error and
// content, all form-encoded. Timeouts and network errors first log the request path with the raw
// transport text, then the user-facing line; every other failure writes a single line.
TEST(ReportSending, PostsTheFormAndWritesEachFailureOnce) {
    using Kind = TransportFailure::Kind;
    struct Case {
        std::expected<std::string, TransportFailure> answer;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {R"({"code":1,"data":{"ok":1}})", {}},
        {R"({"code":1,"msg":"","data":null})", {"[诊断上报] 失败：服务器没有返回数据"}},
        {R"({"code":1})", {"[诊断上报] 失败：服务器没有返回数据"}},
        {R"({"code":0,"msg":"设备被停用"})", {"[诊断上报] 失败：设备被停用"}},
        {R"({"code":500})", {"[诊断上报] 失败：服务器报告失败"}},
        {"<html>", {"[诊断上报] 失败：服务器返回异常：parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '<'"}},
        {std::unexpected(TransportFailure{Kind::timeout, "operation timed out"}),
         {"[诊断上报] 请求 /api/log/report 失败：operation timed out", "[诊断上报] 失败：连接服务器超时（10 秒），请检查网络后重试"}},
        {std::unexpected(TransportFailure{Kind::network, "could not connect"}),
         {"[诊断上报] 请求 /api/log/report 失败：could not connect", "[诊断上报] 失败：连不上服务器，请检查网络后重试"}},
        {std::unexpected(TransportFailure{Kind::client, "no session"}), {"[诊断上报] 失败：初始化网络请求失败：no session"}},
    };
    ScopedEnv computer("COMPUTERNAME", "PC 1");
    for (const auto& c : cases) {
        FakeServer server;
        server.answer = c.answer;
        send_log_report("创建分身", "名字 重复&", "a=1\n", server.deps());
        ASSERT_EQ(server.posts.size(), 1u);
        EXPECT_EQ(server.posts[0].first, "http://127.0.0.1:9/api/log/report");
        EXPECT_EQ(server.posts[0].second,
                  "device_key=dk&device_name=PC+1&platform=windows&app_version=0.4.16"
                  "&action=%E5%88%9B%E5%BB%BA%E5%88%86%E8%BA%AB&error=%E5%90%8D%E5%AD%97+%E9%87%8D%E5%A4%8D%26"
                  "&content=a%3D1%0A");
        // The trace shows either the scripted reply or the transport failure's text.
        EXPECT_EQ(server.lines, c.lines) << (c.answer ? *c.answer : c.answer.error().text);
    }
}

// Without a device key nothing is posted, and unlike a failed post nothing is logged either.
TEST(ReportSending, NoDeviceKeySendsAndWritesNothing) {
    FakeServer server;
    server.key = std::nullopt;
    send_log_report("a", "b", "c", server.deps());
    EXPECT_TRUE(server.posts.empty());
    EXPECT_TRUE(server.lines.empty());
}

// On success post_api_form returns only the envelope's data value, not the code or msg.
TEST(ReportSending, PostApiFormGivesTheDataValue) {
    FakeServer server;
    server.answer = std::string(R"({"code":1,"data":[1,"x"]})");
    auto data = post_api_form({{"a", "b"}}, "/p", server.deps());
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(*data, nlohmann::json::parse(R"([1,"x"])"));
}

// The report goes out on a worker thread; the minute is only for one that never does.
bool wait_for_posts(FakeServer& server, std::size_t count) {
    // Checks under the server's lock every 10 ms, so the read never races the worker's append. It
    // returns false only after a full minute without reaching count posts.
    for (auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         std::chrono::steady_clock::now() < give_up; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        std::lock_guard g(server.lock);
        if (server.posts.size() >= count) return true;
    }
    return false;
}

// Starts from an empty status, then saves two instances so the reported count reads 2. Afterwards
// the status equals the value ack returned, and the saved instances are still there.
TEST(RiskNotice, AcknowledgementIsStoredAndReported) {
    ScopedAppData data;
    auto before = risk_notice_status();
    ASSERT_TRUE(before) << before.error();
    EXPECT_EQ(*before, "");

    store::InstanceStore store;
    store.instances.resize(2);
    store.instances[0].id = "tq2";
    store.instances[1].id = "tq3";
    ASSERT_TRUE(store::save_store(store));

    FakeServer server;
    auto now = ack_risk_notice("startup", server.deps());
    ASSERT_TRUE(now) << now.error();
    auto status = risk_notice_status();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, *now);
    EXPECT_EQ(store::load_store()->instances.size(), 2u);

    ASSERT_TRUE(wait_for_posts(server, 1));
    std::lock_guard g(server.lock);
    const std::string& body = server.posts[0].second;
    // The action is form-encoded text and error stays empty.
    EXPECT_NE(body.find("&action=%E9%A3%8E%E9%99%A9%E5%91%8A%E7%9F%A5%E7%A1%AE%E8%AE%A4&error=&content="), std::string::npos)
        << body;
    // encode_form on a single pair gives "x=...", so substr(2) leaves just the encoded line to
    // search for inside content.
    EXPECT_NE(body.find(encode_form({{"x", "弹出时已有分身：2 个\n"}}).substr(2)), std::string::npos) << body;
}

// An earlier acknowledgement is saved first, so after the failed save the status must still return
// that earlier value.
TEST(RiskNotice, UnwritableStoreFailsAndReportsNothing) {
    ScopedAppData data;
    store::InstanceStore store;
    store.risk_ack_at = "2024-01-01 08:00";
    ASSERT_TRUE(store::save_store(store));
    auto path = store::store_path().value();
    // A folder where the temporary file must go keeps the save from happening.
    fs::Path tmp = path;
    tmp += ".tmp";
    std::filesystem::create_directories(tmp / "x");

    FakeServer server;
    // A report on its way holds a copy of the deps; once every copy is gone none is, nor will be.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> deps_alive = token;
    ReportDeps deps = server.deps();
    deps.transport = [token, post = deps.transport](const std::string& url, const std::string& body) {
        return post(url, body);
    };
    // Dropping the local token leaves the wrapped transport's copies as its only owners, so
    // deps_alive expires exactly when all of those are destroyed.
    token.reset();
    auto now = ack_risk_notice("create", std::move(deps));
    ASSERT_FALSE(now);
    EXPECT_EQ(*risk_notice_status(), "2024-01-01 08:00");
    // Waits up to a minute for every copy to be released before checking posts; checking sooner
    // could pass while a worker is still about to send.
    for (auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         !deps_alive.expired() && std::chrono::steady_clock::now() < give_up;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(deps_alive.expired()) << "a report is still on its way";
    std::lock_guard g(server.lock);
    EXPECT_TRUE(server.posts.empty());
}

// "{" is not valid JSON, so the status read fails with the corrupt-config prefix instead of
// reading as no acknowledgement.
TEST(RiskNotice, CorruptStoreIsTheStatusError) {
    ScopedAppData data;
    auto path = store::store_path().value();
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(fs::write_all(path, "{"));
    auto status = risk_notice_status();
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().starts_with("配置文件损坏：")) << status.error();
}

// With HOME set, the trimmed error "/home/ann/x 不见了" folds to "~/x 不见了". Only the start and end
// are compared because the time line varies.
TEST(Diagnostic, CollectsWithTheFoldedError) {
    ScopedEnv home("HOME", "/home/ann");
    std::string text = collect_diagnostic("打开分身", "  /home/ann/x 不见了\n");
    EXPECT_TRUE(text.starts_with("【Tessaro 诊断信息】\n时间：")) << text;
    EXPECT_TRUE(text.ends_with("操作：打开分身\n\n── 错误 ──\n~/x 不见了\n\n── 运行环境 ──\nTessaro：0.4.16\n系统：windows\n"))
        << text;
}

}  // namespace
}  // namespace tessaro::app
