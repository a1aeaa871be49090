#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/crypto.h"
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

    Status verify_copy(std::string bytes, std::string_view sig, std::string_view version = "0.4.17") {
        fs::Path copy = dir.path() / "package.bin";
        std::ofstream(copy, std::ios::binary) << bytes;
        return verify_minisign_file(copy, sig, key, version);
    }

    test::TempDir dir;
    MinisignPublicKey key;
    std::string signature;
    fs::Path package;
};

TEST_F(MinisignCheck, AReleaseSignedByTheScriptPasses) {
    auto ok = verify_minisign_file(package, signature, key, "0.4.17");
    EXPECT_TRUE(ok) << ok.error();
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

// Each is a genuine signature by the trusted key, replayed in a form the check must refuse.
TEST_F(MinisignCheck, ReplayedGenuineSignaturesInAnotherFormAreRefused) {
    std::string bytes = read_text(fixture_path("package.bin"));
    // The algorithm label is not covered by the global signature. "ED" (prehashed) encodes as "RU…" and
    // "Ed" (legacy) as "RW…": relabelled, the genuine signature of the package's hash would pass as a
    // legacy signature of a 64-byte file holding that hash.
    std::string relabelled = signature;
    auto sig_line = relabelled.find('\n') + 1;
    ASSERT_EQ(relabelled.substr(sig_line, 2), "RU");
    relabelled[sig_line + 1] = 'W';
    crypto::Blake2b512 hash;
    hash.update(crypto::bytes_of(bytes));
    auto digest = hash.finish();
    std::string digest_file(digest.begin(), digest.end());

    // A trusted comment padded far past minisign's limit: the global signature's message would reach
    // the size where the Ed25519 check reads past its buffer.
    std::string padded = signature;
    auto comment = padded.find("\ntrusted comment: ") + 1;
    auto comment_end = padded.find('\n', comment);
    padded.replace(comment, comment_end - comment, "trusted comment: tessaro 0.4.17 " + std::string(65500 - 15, 'x'));
    std::string long_untrusted = signature;
    long_untrusted.insert(long_untrusted.find('\n'), 2000, 'u');

    struct Case {
        const char* name;
        std::string package;
        std::string sig;
        std::string version;
        const char* text;
    };
    const Case cases[] = {
        {"relabelled as legacy", digest_file, relabelled, "0.4.17", "signature algorithm is not supported"},
        {"legacy signature of a small file", bytes.substr(0, 40000), read_text(fixture_path("small-legacy.minisig")),
         "0.4.17", "signature algorithm is not supported"},
        {"legacy signature of a large file", bytes, read_text(fixture_path("legacy.minisig")), "0.4.17",
         "signature algorithm is not supported"},
        // The release signed as 0.4.17, offered as another version.
        {"offered as a newer version", bytes, signature, "0.4.99", "signature is for another release"},
        {"offered as a prefix of its version", bytes, signature, "0.4.1", "signature is for another release"},
        {"offered as a pre-release of it", bytes, signature, "0.4.17-rc.1", "signature is for another release"},
        {"a 65,500-byte trusted comment", bytes, padded, "0.4.17",
         "signature file is malformed: the trusted comment is longer than 8192 bytes"},
        {"a 2,000-byte untrusted comment", bytes, long_untrusted, "0.4.17",
         "signature file is malformed: line 1 is longer than 1024 bytes"},
    };
    for (const auto& c : cases) {
        auto r = verify_copy(c.package, c.sig, c.version);
        ASSERT_FALSE(r) << c.name;
        EXPECT_TRUE(r.error().starts_with(c.text)) << c.name << ": " << r.error();
    }
}

// libgcrypt's Ed25519 check misbehaves on messages of about 64 KiB; such a message is refused
// before it gets there, whatever the signature.
TEST_F(MinisignCheck, AnEd25519MessageNearSixtyFourKiBIsRefused) {
    std::array<std::uint8_t, 64> sig;
    sig.fill(0x11);
    for (std::size_t size : {65476, 65564, 100000}) {
        std::string message(size, 'x');
        EXPECT_FALSE(crypto::ed25519_verify(key.key, sig, crypto::bytes_of(message))) << size;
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
