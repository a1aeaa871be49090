/*
 * Tests the updater's checks: semantic version parsing and order, which update addresses are
 * allowed, how a manifest is read, and how minisign keys and signatures are accepted or refused.
 * The signature tests load a trusted key, a signature and a package from the fixture folder, then
 * verify either the fixture package itself or a copy written into a fresh temporary folder.
 * Tampered and replayed signatures are built from the genuine one with small local helpers: a
 * base64 encoder and decoder, a rewrite of one decoded signature line, and an addition of the
 * group order to a 32-byte number.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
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
    // Each neighbouring pair is compared in both directions, so the order must be strict and the
    // comparison antisymmetric; `i + 1 < size` keeps the last pair in range.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        auto a = parse_semver(ordered[i]), b = parse_semver(ordered[i + 1]);
        ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
        EXPECT_TRUE(compare_semver(*a, *b) < 0) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_TRUE(compare_semver(*b, *a) > 0) << ordered[i + 1] << " > " << ordered[i];
    }
    // Build metadata after '+' does not count in the order, so the build-tagged version ties with
    // the plain one.
    EXPECT_TRUE(compare_semver(*parse_semver("0.4.16+build.7"), *parse_semver("0.4.16")) == 0);
    EXPECT_TRUE(is_newer_version("0.4.17", "0.4.16"));
    EXPECT_FALSE(is_newer_version("0.4.16", "0.4.16"));
    // A pre-release ranks below its release, so the release candidate is not newer than the
    // release itself.
    EXPECT_FALSE(is_newer_version("0.4.16-rc.1", "0.4.16"));
    EXPECT_FALSE(is_newer_version("0.4.15", "0.4.16"));
    // Refused forms: too few or too many parts, a 'v' prefix, a leading zero in a number or
    // numeric identifier, an empty pre-release, build or dot-separated identifier, a non-numeric
    // part and leading whitespace.
    for (const char* bad : {"", "0.4", "0.4.16.1", "v0.4.17", "00.4.17", "0.4.17-", "0.4.17-01", "0.4.17+", "0.4.x",
                            "0.4.17-a..b", " 0.4.17"}) {
        EXPECT_FALSE(parse_semver(bad)) << bad;
    }
}

// Manifests and packages come over https; plain http only from this machine's loopback, where the
// tests serve them.
TEST(UpdateManifestReader, AddressesAreHttpsOrLoopback) {
    // Loopback covers the whole 127.x.y.z range, localhost and [::1], with or without a port or a
    // path.
    for (const char* good : {"https://u.example/t.exe", "https://u.example:8443/t.exe", "http://127.0.0.1:9/t.exe",
                             "http://127.0.0.1/t.exe", "http://127.1.2.3:80/x", "http://localhost:9/t.exe",
                             "http://[::1]:9/t.exe", "http://127.0.0.1:9"}) {
        EXPECT_TRUE(is_update_address(good)) << good;
    }
    // Each bad address tries to look local without being so: loopback as user info or as a host
    // prefix, an octet over 255, a three-part address, a port with letters, an empty host, another
    // scheme, or an uppercase scheme.
    for (const char* bad : {"http://u.example/t.exe", "http://127.0.0.1@u.example/t.exe", "http://127.0.0.1.u.example/x",
                            "http://128.0.0.1/x", "http://127.0.0.256/x", "http://127.0.0/x", "http://localhost.u.example/x",
                            "http://[::2]/x", "http://127.0.0.1:9x/t.exe", "https:///t.exe", "ftp://u.example/t.exe",
                            "HTTP://127.0.0.1/x", ""}) {
        EXPECT_FALSE(is_update_address(bad)) << bad;
    }
}

TEST(UpdateManifestReader, ReadsTheContract) {
    // The notes keep their non-ASCII text and the escaped newline, decoded.
    auto m = read_update_manifest(
        R"({"version":"0.4.17","notes":"修复\n两处","url":"https://u.example/t.exe","signature":"S","pub_date":"x"})");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version, "0.4.17");
    EXPECT_EQ(m->notes, "修复\n两处");
    EXPECT_EQ(m->url, "https://u.example/t.exe");
    EXPECT_EQ(m->signature, "S");
    // Notes are optional and read as empty when absent; a plain-http loopback URL is accepted here
    // as well.
    auto no_notes = read_update_manifest(R"({"version":"1.0.0","url":"http://127.0.0.1:9/t.exe","signature":"S"})");
    ASSERT_TRUE(no_notes) << no_notes.error();
    EXPECT_EQ(no_notes->notes, "");

    // Refused: not an object, a missing signature, a repeated key, null or non-string fields, a
    // version that is not semantic, a file or remote plain-http URL, an empty signature and a
    // leading UTF-8 byte order mark.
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
        R"({"version":"0.4.17","url":"http://u.example/t.exe","signature":"S"})",
        R"({"version":"0.4.17","url":"https://u/t.exe","signature":""})",
        "\xEF\xBB\xBF{\"version\":\"0.4.17\",\"url\":\"https://u/t.exe\",\"signature\":\"S\"}",
    };
    for (const char* text : bad) {
        auto r = read_update_manifest(text);
        ASSERT_FALSE(r) << text;
        // Every refusal shares one prefix, whatever the reason.
        EXPECT_TRUE(r.error().starts_with("invalid update manifest: ")) << r.error();
    }
}

std::string fixture_path(const std::string& name) { return std::string(TESSARO_MINISIGN_FIXTURES) + "/" + name; }

// Reads in binary so the signature text keeps its exact bytes and line endings.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Standard base64 with '=' padding. Example: "Ed" packs to 0x456400, giving indexes 17, 22 and 16,
// so "RWQ" and one '='.
std::string base64(std::string_view bytes) {
    static constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<std::uint8_t>(bytes[i + 2]);
        out += kB64[n >> 18];
        out += kB64[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kB64[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kB64[n & 63] : '=';
    }
    return out;
}

// Decodes until the first character outside the alphabet, so '=' or a newline ends it and leftover
// bits under 8 are dropped. Example: "RWQ=" gives 'E' after W (1110 >> 4 = 69), 'd' after Q, then
// stops at '='.
std::string unbase64(std::string_view text) {
    std::string out;
    std::uint32_t n = 0;
    int bits = 0;
    for (char c : text) {
        auto at = std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/").find(c);
        if (at == std::string_view::npos) break;
        n = (n << 6) | static_cast<std::uint32_t>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((n >> bits) & 0xFF);
        }
    }
    return out;
}

// The signature text with line `index` (0 to 3) decoded, changed by `change` and encoded again.
std::string with_decoded_line(const std::string& signature, int index, const std::function<void(std::string&)>& change) {
    // getline drops each '\n'; `lines.at(index)` throws when the text has fewer lines than `index
    // + 1`.
    std::vector<std::string> lines;
    std::stringstream in(signature);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string bytes = unbase64(lines.at(index));
    change(bytes);
    lines[index] = base64(bytes);
    std::string out;
    // Every line is written back with a newline, so the result ends in one even when the input did
    // not.
    for (const auto& line : lines) out += line + "\n";
    return out;
}

// Adds the Ed25519 group order L to the 32-byte little-endian number at `at`: the same S as far as
// the curve is concerned, but not the one encoding a signature may have.
void add_group_order(std::string& bytes, std::size_t at) {
    static constexpr std::uint8_t kL[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                            0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                            0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    // Byte-wise addition with carry, lowest byte first; a carry out of the last byte is dropped,
    // and `bytes.at` throws unless all 32 bytes from `at` exist.
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        unsigned sum = static_cast<std::uint8_t>(bytes.at(at + i)) + kL[i] + carry;
        bytes[at + i] = static_cast<char>(sum & 0xFF);
        carry = sum >> 8;
    }
}

class MinisignCheck : public ::testing::Test {
protected:
    // The fixture key must parse, or each test stops before it starts; the package is kept as a
    // path so only the tests that need its bytes read them.
    void SetUp() override {
        auto k = read_minisign_public_key(read_text(fixture_path("a.pub")));
        ASSERT_TRUE(k) << k.error();
        key = *k;
        signature = read_text(fixture_path("package.bin.minisig"));
        package = fixture_path("package.bin");
    }

    // Writes the bytes as package.bin in the test's own folder and checks that copy, so a case can
    // change the package without touching the fixture.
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
    auto configured = read_configured_public_key(read_text(fixture_path("a.pub.b64")));
    ASSERT_TRUE(configured) << configured.error();
    EXPECT_EQ(configured->key, key.key);
    EXPECT_EQ(configured->key_id, key.key_id);
}

TEST_F(MinisignCheck, EveryTamperingFailsWithASignatureText) {
    std::string bytes = read_text(fixture_path("package.bin"));
    std::string flipped = bytes;
    // Flips the lowest bit of one byte in the middle of the package.
    flipped[bytes.size() / 2] ^= 0x01;

    std::string altered_comment = signature;
    auto at = altered_comment.find("tessaro 0.4.17");
    ASSERT_NE(at, std::string::npos);
    // 14 is the length of both the old and new text, so only the version changes and the line
    // keeps its length.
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
        // Whatever the case, the error text names the signature.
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
    // The start of the second line, where the signature line's base64 begins.
    auto sig_line = relabelled.find('\n') + 1;
    ASSERT_EQ(relabelled.substr(sig_line, 2), "RU");
    // Changing the second base64 character from U to W rewrites the algorithm label from "ED" to
    // "Ed" and leaves the signature bytes untouched.
    relabelled[sig_line + 1] = 'W';
    crypto::Blake2b512 hash;
    hash.update(crypto::bytes_of(bytes));
    // The package's BLAKE2b-512 digest, written out as a 64-byte file, is what the relabelled
    // signature would claim to sign.
    auto digest = hash.finish();
    std::string digest_file(digest.begin(), digest.end());

    // A trusted comment padded far past minisign's limit: the global signature's message would reach
    // the size where the Ed25519 check reads past its buffer.
    std::string padded = signature;
    // Points at "trusted comment:" itself, just past the newline before it.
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
    // In the signature line S sits after 2 algorithm bytes, an 8-byte key id and the 32-byte R, so
    // at byte 42; in the 64-byte global signature S begins at byte 32.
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
        // The release signed as another file than the program: the trusted comment must name
        // tessaro.exe, once, as the one file.
        {"signed as tessaro-setup.zip", bytes, read_text(fixture_path("file-setup-zip.minisig")), "0.4.17",
         "signature is for another file"},
        {"signed without a file name", bytes, read_text(fixture_path("file-none.minisig")), "0.4.17",
         "signature is for another file"},
        {"signed as tessaro.exe and another file", bytes, read_text(fixture_path("file-twice.minisig")), "0.4.17",
         "signature is for another file"},
        {"signed as tessaro.exe.zip", bytes, read_text(fixture_path("file-extended.minisig")), "0.4.17",
         "signature is for another file"},
        {"signed as \"my tessaro.exe\"", bytes, read_text(fixture_path("file-spaced.minisig")), "0.4.17",
         "signature is for another file"},
        // S + L: the same signature as far as the curve goes, an encoding RFC 8032 refuses.
        {"the package signature's S plus L", bytes,
         with_decoded_line(signature, 1, [](std::string& line) { add_group_order(line, 2 + 8 + 32); }), "0.4.17",
         "signature verification failed: the package does not match"},
        {"the global signature's S plus L", bytes,
         with_decoded_line(signature, 3, [](std::string& line) { add_group_order(line, 32); }), "0.4.17",
         "signature verification failed: the trusted comment does not match"},
    };
    // Each case is checked against its own version; only the start of the error text is fixed.
    for (const auto& c : cases) {
        auto r = verify_copy(c.package, c.sig, c.version);
        ASSERT_FALSE(r) << c.name;
        EXPECT_TRUE(r.error().starts_with(c.text)) << c.name << ": " << r.error();
    }
}

// libgcrypt's Ed25519 check misbehaves on messages of about 64 KiB; such a message is refused
// before it gets there, whatever the signature.
TEST_F(MinisignCheck, AnEd25519MessageNearSixtyFourKiBIsRefused) {
    // A fixed 64-byte signature of 0x11 bytes; only the message size matters here.
    std::array<std::uint8_t, 64> sig;
    sig.fill(0x11);
    // Sizes just below and above 64 KiB, and one well past it, must all fail.
    for (std::size_t size : {65476, 65564, 100000}) {
        std::string message(size, 'x');
        EXPECT_FALSE(crypto::ed25519_verify(key.key, sig, crypto::bytes_of(message))) << size;
    }
}

// A key of small order makes every signature with a matching R verify, whatever the message; each
// of the eight such points, in its canonical and its other encodings, is refused as a key.
TEST_F(MinisignCheck, AKeyOfSmallOrderIsRefused) {
    // Two hex digits per byte; the strings here always have an even length.
    auto from_hex = [](const std::string& hex) {
        std::string out;
        for (std::size_t i = 0; i < hex.size(); i += 2) out += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
        return out;
    };
    // 60 'f' digits are 30 bytes of 0xff, so each of these entries is 32 bytes with the first byte
    // and 0x7f.
    const std::string ff = std::string(60, 'f');
    const std::string canonical[] = {
        "00" + std::string(62, '0'),  // y = 0: order 4
        "01" + std::string(62, '0'),  // y = 1: the neutral point
        "ec" + ff + "7f",             // y = p - 1: order 2
        "ed" + ff + "7f",             // y = p: 0 again
        "ee" + ff + "7f",             // y = p + 1: 1 again
        "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",  // order 8
        "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",  // order 8
    };
    // An arbitrary 8-byte key id; the key bytes alone decide the refusal.
    const std::string id = "\x01\x02\x03\x04\x05\x06\x07\x08";
    for (const auto& hex : canonical) {
        // Setting the top bit of the last byte gives the other sign encoding of the same y.
        for (char sign : {'\x00', '\x80'}) {
            std::string y = from_hex(hex);
            y.back() = static_cast<char>(y.back() | sign);
            // A key file in minisign form: an untrusted comment, then base64 of "Ed", the key id
            // and the 32 key bytes.
            std::string key_file = "untrusted comment: small\n" + base64("Ed" + id + y) + "\n";
            auto r = read_minisign_public_key(key_file);
            ASSERT_FALSE(r) << hex << " sign " << int(sign != 0);
            EXPECT_EQ(r.error(), "update public key (pubkey) is not a minisign Ed25519 key");
            // The configured form is base64 of the whole key file, so it must be refused too.
            EXPECT_FALSE(read_configured_public_key(base64(key_file))) << hex;
        }
    }
    // Below the key reader too: the neutral point as key and as R, with S = 0, fits any message.
    std::string neutral = from_hex(canonical[1]);
    // R is the neutral point's encoding (first byte 1, the rest 0) and S is all zero.
    std::array<std::uint8_t, 64> forged{};
    forged[0] = 1;
    EXPECT_FALSE(crypto::ed25519_verify(crypto::bytes_of(neutral), forged, crypto::bytes_of("any message")));
}

TEST_F(MinisignCheck, ABadConfiguredKeyIsRefused) {
    // An empty string, text that is not base64, and base64 that does not hold a key must each be
    // refused with an error naming pubkey.
    for (const char* bad : {"", "not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"}) {
        auto r = read_configured_public_key(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_NE(r.error().find("pubkey"), std::string::npos) << r.error();
    }
}

}  // namespace
}  // namespace tessaro::host
