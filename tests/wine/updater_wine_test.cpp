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

// Follows a job as the page does, until it ends. The bound is only for a hung job: every job
// here ends by its own clocks (a check's 10 s, a download's 30 s step) well before it.
json run_job(Updater& updater, const json& started) {
    for (auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(3);
         std::chrono::steady_clock::now() < give_up; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
        auto state = updater.poll({{"job", started["job"]}});
        EXPECT_TRUE(state) << state.error();
        if (!state) return nullptr;
        if ((*state)["done"]) return *state;
    }
    ADD_FAILURE() << "the job did not end";
    return nullptr;
}

// Any syntactically valid key: these tests never get as far as a good signature.
constexpr const char* kSomeKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzY4RjkxMUM0NEY3OERENwpSV1RYamZkRUhKR1BkcSthMVJVVGpZ"
    "dEwxK0h1KzNjYkdKbGdaRmJ5bTdPTjJhTFZua1RTUTczUQo=";

struct Fixture {
    explicit Fixture(LoopbackServer::Handler handler, std::string pubkey = kSomeKey, UpdaterLimits limits = {},
                     InstallDisk disk = system_install_disk())
        : server(std::move(handler)) {
        program = dir.path() / "tessaro.exe";
        EXPECT_TRUE(fs::write_all(program, "the running program"));
        config = {{server.base() + "/updates/latest.json"}, std::move(pubkey)};
        updater = another_window(limits, std::move(disk));
    }
    // An updater as another window of the same program would have it, whoever runs it.
    std::unique_ptr<Updater> another_window(UpdaterLimits limits = {}, InstallDisk disk = system_install_disk()) {
        return std::make_unique<Updater>(config, "0.4.16", program, limits, std::move(disk));
    }
    // Checks and answers the update found.
    json find_update() {
        json found = run_job(*updater, updater->check());
        EXPECT_TRUE(found["ok"]) << found.dump();
        return found["value"];
    }
    test::TempDir dir;
    LoopbackServer server;
    app::UpdaterConfig config;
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
            kSomeKey, UpdaterLimits{.package_limit = 1024});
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
    InstallDisk failing_disk{[](const fs::Path&) -> std::expected<FileHold, SysError> { throw std::runtime_error("disk gone"); },
                             system_install_disk().move};
    Fixture f(
        [&](const test::SeenRequest& req) {
            if (req.target == "/updates/latest.json") return CannedReply{200, manifest("0.5.0", base + "/t.exe")};
            return CannedReply{200, "the new program", false, {}, "application/octet-stream"};
        },
        kSomeKey, UpdaterLimits{}, failing_disk);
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

// Only https reaches the update server; plain http only on this machine's loopback.
TEST(UpdaterChecks, AnEndpointThatIsNotHttpsIsNotAsked) {
    Fixture f([](const test::SeenRequest&) { return CannedReply{200, manifest("0.5.0", "http://127.0.0.1:9/t.exe")}; });
    f.config.endpoints = {"http://updates.example.invalid/updates/latest.json"};
    auto updater = f.another_window();
    json end = run_job(*updater, updater->check());
    EXPECT_FALSE(end["ok"]);
    EXPECT_EQ(end["error"], "the update endpoint is not an https address: http://updates.example.invalid/updates/latest.json");
    EXPECT_TRUE(f.server.requests().empty());
}

// A server that sends a byte now and then never trips a step's time-out; the whole download has
// its own deadline, and ends with the network's text.
TEST(UpdaterChecks, ADownloadPastItsDeadlineFailsWithTheNetworkText) {
    std::string base;
    Fixture f(
        [&](const test::SeenRequest& req) {
            if (req.target == "/updates/latest.json") return CannedReply{200, manifest("0.5.0", base + "/t.exe")};
            // 16 MiB in 128 KiB pieces, one every half second: about a minute, each read making progress.
            CannedReply slow{200, std::string(16 << 20, 'x'), false, {}, "application/octet-stream"};
            slow.trickle = std::chrono::milliseconds(500);
            slow.trickle_piece = 128 << 10;
            return slow;
        },
        kSomeKey, UpdaterLimits{.download_deadline = std::chrono::seconds(2)});
    base = f.server.base();
    json found = f.find_update();
    json end = run_job(*f.updater, *f.updater->download_and_install({{"rid", found["rid"]}}));
    ASSERT_TRUE(end.is_object());
    EXPECT_FALSE(end["ok"]);
    EXPECT_NE(end["error"].get<std::string>().find("operation timed out"), std::string::npos) << end.dump();
    EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "tessaro.exe.new"));
}

// Two windows of one program folder, of one user or of two: while one installs (its package still
// arriving), the other's install is refused and its start-up sweep leaves the package alone.
TEST(UpdaterChecks, OneInstallAtATimeForTheProgramFolder) {
    std::string base;
    Fixture f([&](const test::SeenRequest& req) {
        if (req.target == "/updates/latest.json") return CannedReply{200, manifest("0.5.0", base + "/t.exe")};
        // A byte now and then until released: a package held back in silence would meet the
        // download's 30 s step time-out while a loaded machine is still at the other window's
        // steps, and the first install would end before the second is refused.
        CannedReply held{200, std::string(1 << 20, 'x'), false, {}, "application/octet-stream"};
        held.held = true;
        held.trickle = std::chrono::milliseconds(200);
        return held;
    });
    base = f.server.base();
    json found = f.find_update();
    auto first = f.updater->download_and_install({{"rid", found["rid"]}});
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(f.server.wait_for_requests(2));  // the first install's download has begun

    test::ScopedAppData other_user;
    auto other = f.another_window();
    json other_found = run_job(*other, other->check());
    ASSERT_TRUE(other_found["ok"]) << other_found.dump();
    json refused = run_job(*other, *other->download_and_install({{"rid", other_found["value"]["rid"]}}));
    EXPECT_FALSE(refused["ok"]);
    EXPECT_EQ(refused["error"], "an update is already being installed");
    EXPECT_GT(remove_replaced_programs(f.program), 0u);
    EXPECT_TRUE(std::filesystem::exists(f.dir.path() / "tessaro.exe.new"));
    EXPECT_EQ(f.server.requests().size(), 3u);  // the other window downloaded nothing

    f.server.release();
    json end = run_job(*f.updater, *first);
    EXPECT_FALSE(end["ok"]);  // kSomeKey signed nothing
    EXPECT_NE(end["error"].get<std::string>().find("signature"), std::string::npos) << end.dump();
}

// A program folder where the lock cannot be made (here a folder has its name): the package could
// not be written there either, so the install stops before the download and says which lock.
TEST(UpdaterChecks, AnInstallWithoutTheLockStopsBeforeTheDownload) {
    std::string base;
    Fixture f([&](const test::SeenRequest& req) {
        if (req.target == "/updates/latest.json") return CannedReply{200, manifest("0.5.0", base + "/t.exe")};
        return CannedReply{200, "package", false, {}, "application/octet-stream"};
    });
    base = f.server.base();
    const fs::Path lock = install_lock_path(f.program);
    ASSERT_TRUE(fs::create_directories(lock));
    json found = f.find_update();
    json end = run_job(*f.updater, *f.updater->download_and_install({{"rid", found["rid"]}}));
    ASSERT_TRUE(end.is_object());
    EXPECT_FALSE(end["ok"]);
    EXPECT_TRUE(end["error"].get<std::string>().starts_with("cannot take the update lock " + fs::to_utf8(lock) + ": "))
        << end.dump();
    EXPECT_EQ(f.server.requests().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "tessaro.exe.new"));
}

// A genuine release whose move-in fails, and then the way back as well: the verified package is
// the only whole new program, so it stays, and the text says where both programs are.
TEST(UpdaterChecks, WhenNeitherProgramCanBePutBackTheVerifiedPackageStays) {
    auto fixture = [](const char* name) { return fs::read_all(fs::Path(TESSARO_MINISIGN_FIXTURES) / name).value(); };
    const std::string package = fixture("package.bin");
    std::string base;
    InstallDisk stuck = system_install_disk();
    stuck.move = [](const fs::Path& from, const fs::Path& to) -> std::expected<void, SysError> {
        if (fs::to_utf8(from.filename()) == "tessaro.exe") return system_install_disk().move(from, to);
        return std::unexpected(SysError{5});  // access denied
    };
    Fixture f(
        [&](const test::SeenRequest& req) {
            if (req.target == "/updates/latest.json")
                return CannedReply{200, json({{"version", "0.4.17"},
                                              {"url", base + "/t.exe"},
                                              {"signature", fixture("package.bin.minisig")}})
                                            .dump()};
            return CannedReply{200, package, false, {}, "application/octet-stream"};
        },
        fixture("a.pub.b64"), UpdaterLimits{}, stuck);
    base = f.server.base();
    json found = f.find_update();
    json end = run_job(*f.updater, *f.updater->download_and_install({{"rid", found["rid"]}}));
    ASSERT_TRUE(end.is_object());
    EXPECT_FALSE(end["ok"]);
    const fs::Path old_program = f.dir.path() / "tessaro.exe.old", new_program = f.dir.path() / "tessaro.exe.new";
    EXPECT_TRUE(end["error"].get<std::string>().ends_with(
        "; the old program is at " + fs::to_utf8(old_program) + "; the new version is at " + fs::to_utf8(new_program) +
        "; neither is at " + fs::to_utf8(f.program)))
        << end.dump();
    EXPECT_EQ(fs::read_all(new_program).value_or(""), package);
    EXPECT_EQ(fs::read_all(old_program).value_or(""), "the running program");
    EXPECT_FALSE(std::filesystem::exists(f.program));
}

}  // namespace
}  // namespace tessaro::host
