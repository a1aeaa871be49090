/*
 * Fills the buffer with getrandom, repeating until every byte is written.
 */
#include <sys/random.h>

#include <cerrno>

#include "core/sys_error.h"
#include "host/secure_random.h"

namespace tessaro::host {

Status fill_secure_random(std::span<unsigned char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + done, bytes.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail_with("无法取得随机数：", describe(last_sys_error()));
        }
        // A call may return fewer bytes than asked; the loop asks again for the rest.
        done += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace tessaro::host
