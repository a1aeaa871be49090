#pragma once
// The few cryptographic operations the program needs, all from libgcrypt: never hand-written.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tessaro::crypto {

using Bytes = std::span<const std::uint8_t>;

inline Bytes bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// HMAC-SHA-256 of data under key, as 64 lower-case hexadecimal digits.
std::string hmac_sha256_hex(std::string_view key, std::string_view data);

// BLAKE2b-512, fed piece by piece so a large file never has to sit in memory.
class Blake2b512 {
public:
    Blake2b512();
    ~Blake2b512();
    Blake2b512(const Blake2b512&) = delete;
    Blake2b512& operator=(const Blake2b512&) = delete;

    void update(Bytes data);
    std::array<std::uint8_t, 64> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// libgcrypt's Ed25519 check reads past its buffer (and may abort the process) for messages of
// about 64 KiB. The program verifies a 64-byte hash or a signature with its trusted comment, so a
// longer message than this is refused without being handed to it.
constexpr std::size_t kEd25519MessageLimit = 16 * 1024;

// A public key of small order (one of the eight such points, in any of its encodings) fits
// forged signatures, and some of them make libgcrypt abort: such a key is never handed to it.
bool ed25519_key_has_small_order(Bytes public_key);

// Ed25519 (pure EdDSA) verification of a 64-byte signature over message with a 32-byte public key.
// As RFC 8032 requires, a signature whose S is not below the group order L fails, and so does
// every check with a key of small order.
bool ed25519_verify(Bytes public_key, Bytes signature, Bytes message);

}  // namespace tessaro::crypto
