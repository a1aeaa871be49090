/*
 * Fills the buffer from the system-preferred generator through BCryptGenRandom, one bounded piece
 * per call.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>

#include "host/secure_random.h"

namespace tessaro::host {

Status fill_secure_random(std::span<unsigned char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // BCryptGenRandom takes a ULONG length; larger requests go in pieces.
        ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 0x10000000));
        NTSTATUS status = BCryptGenRandom(nullptr, bytes.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        // Negative NTSTATUS values mean failure; the error carries the status as eight hex digits.
        if (status < 0) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
            return fail_with("无法取得随机数：", code);
        }
        // A successful call fills the whole chunk, so all of it counts.
        done += chunk;
    }
    return {};
}

}  // namespace tessaro::host
