#pragma once
// Unpredictable values for the page host's launch code and session cookie.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace tessaro::host {

// Fills the bytes from the system's cryptographic random source.
Status fill_secure_random(std::span<unsigned char> bytes);

// `byte_count` random bytes as lower-case hex (twice as many characters).
inline Result<std::string> secure_random_hex(std::size_t byte_count) {
    std::vector<unsigned char> bytes(byte_count);
    if (auto filled = fill_secure_random(bytes); !filled) return std::unexpected(filled.error());
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(byte_count * 2);
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

}  // namespace tessaro::host
