#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/minisign.h"
#include "host/update_manifest.h"
#include "test_env.h"

namespace tessaro::host {
namespace {

TEST(UpdateVersion, SemanticVersionOrder) {
    // Each is older than the next.
    const char* ordered[] = {"0.4.9",       "0.4.16-alpha", "0.4.16-alpha.1", "0.4.16-alpha.beta", "0.4.16-beta.2",
                             "0.4.16-beta.11", "0.4.16-rc.1", "0.4.16",       "0.4.17",            "0.10.0",
                             "1.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        auto a = parse_semver(ordered[i]), b = parse_semver(ordered[i + 1]);
        ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
        EXPECT_TRUE(compare_semver(*a, *b) < 0) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_TRUE(compare_semver(*b, *a) > 0) << ordered[i + 1] << " > " << ordered[i];
    }
    EXPECT_TRUE(compare_semver(*parse_semver("0.4.16+build.7"), *parse_semver("0.4.16")) == 0);
    EXPECT_TRUE(is_newer_version("0.4.17", "0.4.16"));
    EXPECT_FALSE(is_newer_version("0.4.16", "0.4.16"));
    EXPECT_FALSE(is_newer_version("0.4.16-rc.1", "0.4.16"));
    EXPECT_FALSE(is_newer_version("0.4.15", "0.4.16"));
    for (const char* bad : {"", "0.4", "0.4.16.1", "v0.4.17", "00.4.17", "0.4.17-", "0.4.17-01", "0.4.17+", "0.4.x",
                            "0.4.17-a..b", " 0.4.17"}) {
        EXPECT_FALSE(parse_semver(bad)) << bad;
    }
}

TEST(UpdateManifestReader, ReadsTheContract) {
    auto m = read_update_manifest(
        R"({"version":"0.4.17","notes":"修复\n两处","url":"https://u.example/t.exe","signature":"S","pub_date":"x"})");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version, "0.4.17");
    EXPECT_EQ(m->notes, "修复\n两处");
    EXPECT_EQ(m->url, "https://u.example/t.exe");
    EXPECT_EQ(m->signature, "S");
    auto no_notes = read_update_manifest(R"({"version":"1.0.0","url":"http://127.0.0.1:9/t.exe","signature":"S"})");
    ASSERT_TRUE(no_notes) << no_notes.error();
    EXPECT_EQ(no_notes->notes, "");

    const char* bad[] = {
        "",
        "[]",
        R"({"version":"0.4.17","url":"https://u/t.exe"})",
        R"({"version":"0.4.17","url":"https://u/t.exe","signature":"S","version":"0.4.18"})",
        R"({"version":null,"url":"https://u/t.exe","signature":"S"})",
        R"({"version":"0.4.17","notes":null,"url":"https://u/t.exe","signature":"S"})",
        R"({"version":"0.4.17","notes":3,"url":"https://u/t.exe","signature":"S"})",
        R"({"version":"latest","url":"https://u/t.exe","signature":"S"})",
        R"({"version":"0.4.17","url":"file:///c:/t.exe","signature":"S"})",
        R"({"version":"0.4.17","url":"https://u/t.exe","signature":""})",
        "\xEF\xBB\xBF{\"version\":\"0.4.17\",\"url\":\"https://u/t.exe\",\"signature\":\"S\"}",
    };
    for (const char* text : bad) {
        auto r = read_update_manifest(text);
        ASSERT_FALSE(r) << text;
        EXPECT_TRUE(r.error().starts_with("invalid update manifest: ")) << r.error();
    }
}

std::string fixture_path(const std::string& name) { return std::string(TESSARO_MINISIGN_FIXTURES) + "/" + name; }

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class MinisignCheck : public ::testing::Test {
protected:
    void SetUp() override {
        auto k = read_minisign_public_key(read_text(fixture_path("a.pub")));
        ASSERT_TRUE(k) << k.error();
        key = *k;
        signature = read_text(fixture_path("package.bin.minisig"));
        package = fixture_path("package.bin");
    }

    Status verify_copy(std::string bytes, std::string_view sig) {
        fs::Path copy = dir.path() / "package.bin";
        std::ofstream(copy, std::ios::binary) << bytes;
        return verify_minisign_file(copy, sig, key);
    }

    test::TempDir dir;
    MinisignPublicKey key;
    std::string signature;
    fs::Path package;
};

TEST_F(MinisignCheck, ValidPrehashedAndLegacySignaturesPass) {
    auto ok = verify_minisign_file(package, signature, key);
    EXPECT_TRUE(ok) << ok.error();
    auto legacy = verify_minisign_file(fixture_path("small.bin"), read_text(fixture_path("small-legacy.minisig")), key);
    EXPECT_TRUE(legacy) << legacy.error();
    // The configuration's form of the same key.
    std::string pub = read_text(fixture_path("a.pub"));
    static constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    for (std::size_t i = 0; i < pub.size(); i += 3) {
        std::uint32_t n = static_cast<std::uint8_t>(pub[i]) << 16;
        if (i + 1 < pub.size()) n |= static_cast<std::uint8_t>(pub[i + 1]) << 8;
        if (i + 2 < pub.size()) n |= static_cast<std::uint8_t>(pub[i + 2]);
        b64 += kB64[n >> 18];
        b64 += kB64[(n >> 12) & 63];
        b64 += i + 1 < pub.size() ? kB64[(n >> 6) & 63] : '=';
        b64 += i + 2 < pub.size() ? kB64[n & 63] : '=';
    }
    auto configured = read_configured_public_key(b64);
    ASSERT_TRUE(configured) << configured.error();
    EXPECT_EQ(configured->key, key.key);
    EXPECT_EQ(configured->key_id, key.key_id);
}

TEST_F(MinisignCheck, EveryTamperingFailsWithASignatureText) {
    std::string bytes = read_text(fixture_path("package.bin"));
    std::string flipped = bytes;
    flipped[bytes.size() / 2] ^= 0x01;
    std::string small_flipped = bytes.substr(0, 40000);
    small_flipped[20000] ^= 0x80;

    std::string altered_comment = signature;
    auto at = altered_comment.find("tessaro 0.4.17");
    ASSERT_NE(at, std::string::npos);
    altered_comment.replace(at, 14, "tessaro 9.9.99");

    struct Case {
        const char* name;
        std::string package;
        std::string sig;
        const char* text;
    };
    const Case cases[] = {
        {"one flipped byte", flipped, signature, "signature verification failed: the package does not match"},
        {"legacy, one flipped byte", small_flipped, read_text(fixture_path("small-legacy.minisig")),
         "signature verification failed: the package does not match"},
        {"legacy over a large package", bytes, read_text(fixture_path("legacy.minisig")),
         "signature in minisign's legacy format is accepted only for packages up to 64 KiB"},
        {"a truncated package", bytes.substr(0, bytes.size() - 1), signature, "signature verification failed"},
        {"another key", bytes, read_text(fixture_path("other-key.minisig")), "signature was made by another key"},
        {"trusted comment altered", bytes, altered_comment,
         "signature verification failed: the trusted comment does not match"},
        {"signature file truncated", bytes, signature.substr(0, signature.size() / 2), "signature file is malformed"},
        {"signature file cut inside its last line", bytes, signature.substr(0, signature.size() - 10),
         "signature file is malformed"},
        {"empty signature", bytes, "", "signature file is malformed"},
    };
    for (const auto& c : cases) {
        auto r = verify_copy(c.package, c.sig);
        ASSERT_FALSE(r) << c.name;
        EXPECT_TRUE(r.error().starts_with(c.text)) << c.name << ": " << r.error();
        EXPECT_NE(r.error().find("signature"), std::string::npos) << c.name;
    }
}

TEST_F(MinisignCheck, ABadConfiguredKeyIsRefused) {
    for (const char* bad : {"", "not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"}) {
        auto r = read_configured_public_key(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_NE(r.error().find("pubkey"), std::string::npos) << r.error();
    }
}

}  // namespace
}  // namespace tessaro::host
