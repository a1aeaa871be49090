#pragma once
// Checking an update package against its minisign signature: Ed25519 over the package's
// BLAKE2b-512 hash (prehashed, "ED": the legacy whole-file form is refused, since the global
// signature does not cover that label), then the global signature over the signature and its
// trusted comment, which must name the release on offer. Every failure's text says "signature".
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/fs.h"
#include "core/result.h"

namespace tessaro::host {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// The key file's text: an untrusted comment line, then the Base64 key line.
Result<MinisignPublicKey> read_minisign_public_key(std::string_view key_file_text);
// The configuration's form: Base64 of the whole key file.
Result<MinisignPublicKey> read_configured_public_key(std::string_view base64_of_key_file);

// The one file a release is: whatever the package is called on the server, its signature's trusted
// comment names it "file:tessaro.exe" (scripts/sign-release.sh writes that).
inline constexpr const char* kSignedProgramName = "tessaro.exe";

// Reads the package in pieces through read_chunk (an empty piece ends it; an error fails the check).
// The trusted comment must begin with "tessaro <release_version> ", as scripts/sign-release.sh
// writes it, so a genuine older release cannot be offered under a newer version, and name the
// program as its one file, so a release's other files cannot be installed as the program.
using ChunkReader = std::function<Result<std::string_view>()>;
Status verify_minisign(const ChunkReader& read_chunk, std::string_view signature_text, const MinisignPublicKey& key,
                       std::string_view release_version);
Status verify_minisign_file(const fs::Path& package, std::string_view signature_text, const MinisignPublicKey& key,
                            std::string_view release_version);

}  // namespace tessaro::host
