// The updater's failures over the real WinHTTP client against a loopback update server; the
// successful roads run end to end (e2e/tests/updater.test.mjs).
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "../unit/test_env.h"
#include "host/updater.h"
#include "loopback_server.h"

namespace tessaro::host {
namespace {

using nlohmann::json;
using test::CannedReply;
using test::LoopbackServer;

// Follows a job as the page does, until it ends.
json run_job(Updater& updater, const json& started) {
    for (int i = 0; i < 600; ++i) {
        auto state = updater.poll({{"job", started["job"]}});
        EXPECT_TRUE(state) << state.error();
        if (!state) return nullptr;
        if ((*state)["done"]) return *state;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the job did not end";
    return nullptr;
}

// Any syntactically valid key: these tests never get as far as a good signature.
constexpr const char* kSomeKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzY4RjkxMUM0NEY3OERENwpSV1RYamZkRUhKR1BkcSthMVJVVGpZ"
    "dEwxK0h1KzNjYkdKbGdaRmJ5bTdPTjJhTFZua1RTUTczUQo=";

struct Fixture {
    explicit Fixture(LoopbackServer::Handler handler, std::string pubkey = kSomeKey,
                     std::uint64_t package_limit = Updater::kPackageLimit, InstallDisk disk = system_install_disk())
        : server(std::move(handler)) {
        program = dir.path() / "tessaro.exe";
        EXPECT_TRUE(fs::write_all(program, "the running program"));
        app::UpdaterConfig config{{server.base() + "/updates/latest.json"}, std::move(pubkey)};
        updater = std::make_unique<Updater>(config, "0.4.16", program, package_limit, std::move(disk));
    }
    test::TempDir dir;
    LoopbackServer server;
    fs::Path program;
    std::unique_ptr<Updater> updater;
};

std::string manifest(const std::string& version, const std::string& url) {
    return json({{"version", version}, {"url", url}, {"signature", "untrusted comment: x\nRUQ=\n"}, {"extra", 1}}).dump();
}

TEST(UpdaterChecks, ServerAnswersBecomeResultsOrFailureTexts) {
    struct Case {
        const char* name;
        CannedReply reply;
        const char* error;  // start of the failure text; null: success
    };
    const Case cases[] = {
        {"no manifest", {404, "not here", false, {}, "text/plain"}, "update server answered HTTP 404 for http://127.0.0.1:"},
        {"not JSON", {200, "<html>"}, "invalid update manifest: "},
        {"no url", {200, R"({"version":"0.4.17","signature":"s"})"}, "invalid update manifest: missing field `url`"},
        {"same version", {200, manifest("0.4.16", "http://127.0.0.1:9/t.exe")}, nullptr},
        {"chunked newer version", {200, manifest("0.4.17", "http://127.0.0.1:9/t.exe"), true}, nullptr},
    };
    for (const auto& c : cases) {
        Fixture f([&](const test::SeenRequest&) { return c.reply; });
        json end = run_job(*f.updater, f.updater->check());
        ASSERT_TRUE(end.is_object()) << c.name;
        EXPECT_EQ(f.server.requests().at(0).target, "/updates/latest.json");
        if (c.error) {
            EXPECT_FALSE(end["ok"]) << c.name;
            EXPECT_TRUE(end["error"].get<std::string>().starts_with(c.error)) << c.name << ": " << end["error"];
        } else {
            ASSERT_TRUE(end["ok"]) << c.name << ": " << end.dump();
        }
    }
}

TEST(UpdaterChecks, AFailedDownloadLeavesNothingBeside) {
    // The package address points back at this server, at a path that is not there.
    std::string base;
    Fixture g([&](const test::SeenRequest& req) {
        if (req.target == "/updates/latest.json") return CannedReply{200, manifest("0.5.0", base + "/missing.exe")};
        return CannedReply{404, "", false, {}, "text/plain"};
    });
    base = g.server.base();
    json found = run_job(*g.updater, g.updater->check());
    ASSERT_TRUE(found["ok"]) << found.dump();
    ASSERT_EQ(found["value"]["version"], "0.5.0");
    EXPECT_EQ(found["value"]["currentVersion"], "0.4.16");
    EXPECT_EQ(found["value"]["body"], "");

    auto started = g.updater->download_and_install({{"rid", found["value"]["rid"]}});
    ASSERT_TRUE(started) << started.error();
    json end = run_job(*g.updater, *started);
    EXPECT_FALSE(end["ok"]);
    EXPECT_TRUE(end["error"].get<std::string>().starts_with("update package download answered HTTP ")) << end.dump();
    EXPECT_EQ(end["events"], json::array());
    EXPECT_EQ(fs::read_all(g.program).value(), "the running program");
    EXPECT_FALSE(std::filesystem::exists(g.dir.path() / "tessaro.exe.new"));

    // A released update cannot be installed any more.
    g.updater->close({{"rid", found["value"]["rid"]}});
    auto gone = g.updater->download_and_install({{"rid", found["value"]["rid"]}});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "this update is no longer available; check for updates again");
}

// Before its signature is checked a package is the server's word only: one larger than the
// limit is refused, from its announced length or else while it streams, and nothing stays.
TEST(UpdaterChecks, AnOversizedPackageIsRefusedAndLeavesNothingBeside) {
    for (bool chunked : {false, true}) {
        std::string base;
        Fixture f(
            [&](const test::SeenRequest& req) {
                if (req.target == "/updates/latest.json") return CannedReply{200, manifest("0.5.0", base + "/t.exe")};
                return CannedReply{200, std::string(2048, 'x'), chunked, {}, "application/octet-stream"};
            },
            kSomeKey, 1024);
        base = f.server.base();
        json found = run_job(*f.updater, f.updater->check());
        ASSERT_TRUE(found["ok"]) << found.dump();
        json end = run_job(*f.updater, *f.updater->download_and_install({{"rid", found["value"]["rid"]}}));
        EXPECT_FALSE(end["ok"]) << chunked;
        EXPECT_EQ(end["error"], "update package refused: larger than 1024 bytes") << chunked << end.dump();
        EXPECT_EQ(fs::read_all(f.program).value(), "the running program");
        EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "tessaro.exe.new")) << chunked;
    }
}

// However an install ends, even by an exception, its package goes and a later install may start.
TEST(UpdaterChecks, AnInstallThatThrowsLeavesNothingAndCanBeTriedAgain) {
    std::string base;
    InstallDisk failing_disk{[](const fs::Path&) -> std::expected<void, SysError> { throw std::runtime_error("disk gone"); },
                             system_install_disk().move};
    Fixture f(
        [&](const test::SeenRequest& req) {
            if (req.target == "/updates/latest.json") return CannedReply{200, manifest("0.5.0", base + "/t.exe")};
            return CannedReply{200, "the new program", false, {}, "application/octet-stream"};
        },
        kSomeKey, Updater::kPackageLimit, failing_disk);
    base = f.server.base();
    json found = run_job(*f.updater, f.updater->check());
    ASSERT_TRUE(found["ok"]) << found.dump();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        auto started = f.updater->download_and_install({{"rid", found["value"]["rid"]}});
        ASSERT_TRUE(started) << attempt << ": " << started.error();
        json end = run_job(*f.updater, *started);
        EXPECT_FALSE(end["ok"]) << attempt;
        EXPECT_EQ(end["error"], "update failed: disk gone") << attempt << end.dump();
        EXPECT_EQ(fs::read_all(f.program).value(), "the running program");
        EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "tessaro.exe.new")) << attempt;
    }
}

TEST(UpdaterChecks, AnUnusableConfiguredKeyStopsBeforeTheDownload) {
    Fixture f(
        [](const test::SeenRequest&) { return CannedReply{200, manifest("0.5.0", "http://127.0.0.1:9/t.exe")}; },
        "bm90IGEga2V5");
    json found = run_job(*f.updater, f.updater->check());
    ASSERT_TRUE(found["ok"]);
    json end = run_job(*f.updater, *f.updater->download_and_install({{"rid", found["value"]["rid"]}}));
    EXPECT_FALSE(end["ok"]);
    EXPECT_NE(end["error"].get<std::string>().find("pubkey"), std::string::npos) << end.dump();
    EXPECT_EQ(f.server.requests().size(), 1u);
}

}  // namespace
}  // namespace tessaro::host
