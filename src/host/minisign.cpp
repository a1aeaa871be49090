/*
 * Parses minisign key and signature files and checks a package against them. Both forms are split
 * by lines_of and decoded by base64_decode. read_signature checks the four-line layout and unpacks
 * the fields. verify_minisign compares key ids, hashes the streamed package for the Ed25519 check,
 * then checks the global signature and the trusted comment's wording; verify_minisign_file feeds
 * it the file in chunks.
 */
#include "host/minisign.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <ranges>
#include <vector>

#include "core/crypto.h"

namespace tessaro::host {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
// minisign's own limits: the trusted comment, and the untrusted comment line. The global
// signature's message is the signature and the trusted comment, so it stays far below the size
// at which libgcrypt's Ed25519 check misbehaves (about 64 KiB). No longer line is even decoded.
constexpr std::size_t kTrustedCommentLimit = 8192;
constexpr std::size_t kLineLimit = 1024;

// The length must be a multiple of four, and '=' is taken only in the third or fourth place of the
// last group, with nothing but '=' after it. Each group gives three bytes less one per '=', so a
// last group ending in '==' gives one; empty text gives an empty vector, not a failure.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int j = 0; j < 4; ++j) {
            char c = text[i + j];
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                v[j] = 0;
                ++pad;
            } else if (pad || (v[j] = value(c)) < 0) {
                return std::nullopt;
            }
        }
        std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

// A final newline adds no empty line, but blank lines inside the text are kept.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Byte 7 is written first, so an id whose byte 0 is 0x01 and the rest zero shows as
// 0000000000000001.
std::string hex_id(const std::array<std::uint8_t, 8>& id) {
    // minisign shows the key id as the little-endian number it is.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 7; i >= 0; --i) {
        out += kHex[id[i] >> 4];
        out += kHex[id[i] & 15];
    }
    return out;
}

// Exactly one "file:" word in the comment, naming the program.
bool names_only_the_program(std::string_view comment) {
    const std::string wanted = std::string("file:") + kSignedProgramName;
    int named = 0;
    // Words split on single spaces; the wanted word twice makes named 2 and fails, as does a
    // comment with none.
    for (auto word : std::views::split(comment, ' ')) {
        std::string_view w(word.begin(), word.end());
        if (!w.starts_with("file:")) continue;
        if (w != wanted) return false;
        ++named;
    }
    return named == 1;
}

// The key id and package signature come from the second line, the global signature from the
// fourth.
struct Signature {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> sig{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_sig{};
};

Result<Signature> read_signature(std::string_view text) {
    auto bad = [](std::string why) { return fail("signature file is malformed: " + why); };
    auto lines = lines_of(text);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.size() != 4) return bad("it must have four lines");
    constexpr std::string_view kTrusted = "trusted comment: ";
    if (!lines[2].starts_with(kTrusted)) return bad("the third line is not a trusted comment");
    if (lines[2].size() - kTrusted.size() > kTrustedCommentLimit)
        return bad("the trusted comment is longer than " + std::to_string(kTrustedCommentLimit) + " bytes");
    for (std::size_t i : {0, 1, 3})
        if (lines[i].size() > kLineLimit)
            return bad("line " + std::to_string(i + 1) + " is longer than " + std::to_string(kLineLimit) + " bytes");
    if (!lines[0].starts_with("untrusted comment:")) return bad("the first line is not an untrusted comment");
    Signature s;
    auto sig = base64_decode(lines[1]);
    // 74 bytes: a two-byte algorithm tag, the 8-byte key id at offset 2, the 64-byte signature at
    // offset 10.
    if (!sig || sig->size() != 74) return bad("the signature line does not decode");
    if ((*sig)[0] != 'E' || (*sig)[1] != 'D')
        return fail("signature algorithm is not supported: only prehashed (ED) signatures are accepted");
    std::copy_n(sig->begin() + 2, 8, s.key_id.begin());
    std::copy_n(sig->begin() + 10, 64, s.sig.begin());
    s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    auto global = base64_decode(lines[3]);
    if (!global || global->size() != 64) return bad("the global signature line does not decode");
    std::copy_n(global->begin(), 64, s.global_sig.begin());
    return s;
}

}  // namespace

Result<MinisignPublicKey> read_minisign_public_key(std::string_view key_file_text) {
    auto lines = lines_of(key_file_text);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:") || lines[0].size() > kLineLimit ||
        lines[1].size() > kLineLimit)
        return fail("update public key (pubkey) is malformed");
    auto raw = base64_decode(lines[1]);
    // 42 bytes: the 'Ed' tag, the 8-byte key id at offset 2 and the 32-byte key at offset 10; a
    // small-order key is refused before any verification uses it.
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd' ||
        crypto::ed25519_key_has_small_order(std::span(*raw).subspan(10)))
        return fail("update public key (pubkey) is not a minisign Ed25519 key");
    MinisignPublicKey key;
    std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
    std::copy_n(raw->begin() + 10, 32, key.key.begin());
    return key;
}

Result<MinisignPublicKey> read_configured_public_key(std::string_view base64_of_key_file) {
    auto file = base64_decode(base64_of_key_file);
    if (!file) return fail("update public key (pubkey) is not Base64");
    return read_minisign_public_key(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

Status verify_minisign(const ChunkReader& read_chunk, std::string_view signature_text, const MinisignPublicKey& key,
                       std::string_view release_version) {
    auto sig = read_signature(signature_text);
    if (!sig) return fail(sig.error());
    // Compared before the package is read, so a signature by another key costs no hashing.
    if (sig->key_id != key.key_id)
        return fail("signature was made by another key (key id " + hex_id(sig->key_id) + ", expected " +
                    hex_id(key.key_id) + ")");

    crypto::Blake2b512 hash;
    for (;;) {
        auto chunk = read_chunk();
        if (!chunk) return fail("signature check could not read the package: " + chunk.error());
        // An empty chunk is the only end of input.
        if (chunk->empty()) break;
        hash.update(crypto::bytes_of(*chunk));
    }
    if (!crypto::ed25519_verify(key.key, sig->sig, hash.finish()))
        return fail("signature verification failed: the package does not match its signature");

    // The global signature's message is the 64 signature bytes followed by the trusted comment, so
    // neither can be swapped without failing here.
    std::string signed_comment(reinterpret_cast<const char*>(sig->sig.data()), sig->sig.size());
    signed_comment += sig->trusted_comment;
    if (!crypto::ed25519_verify(key.key, sig->global_sig, crypto::bytes_of(signed_comment)))
        return fail("signature verification failed: the trusted comment does not match its signature");
    // The comment is the maker's word on which release this is, and that the signed file is the
    // program itself; the manifest's version and the package's name on the server are not.
    std::string names_release = "tessaro " + std::string(release_version) + " ";
    if (!sig->trusted_comment.starts_with(names_release))
        return fail("signature is for another release: its trusted comment does not begin with \"" + names_release + "\"");
    if (!names_only_the_program(sig->trusted_comment))
        return fail(std::string("signature is for another file: its trusted comment does not name \"file:") +
                    kSignedProgramName + "\" as the one file");
    return {};
}

Status verify_minisign_file(const fs::Path& package, std::string_view signature_text, const MinisignPublicKey& key,
                            std::string_view release_version) {
    std::ifstream in(package, std::ios::binary);
    if (!in) return fail("signature check could not open the package");
    // Each returned view is valid only until the next read, which suffices because verify_minisign
    // hashes a chunk before asking for another.
    std::vector<char> buffer(kChunk);
    return verify_minisign(
        [&]() -> Result<std::string_view> {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            // End of file sets eofbit and failbit, not badbit, so the short last read is returned,
            // and the next gives gcount 0, the empty view that ends hashing.
            if (in.bad()) return fail("read error");
            return std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount()));
        },
        signature_text, key, release_version);
}

}  // namespace tessaro::host
