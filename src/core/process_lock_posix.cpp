#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "core/process_lock.h"

namespace tessaro::fs {

struct ProcessLock::Held {
    int fd = -1;
    ~Held() {
        if (fd >= 0) ::close(fd);  // closing the descriptor drops the flock
    }
};

ProcessLock::ProcessLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
ProcessLock::ProcessLock(ProcessLock&& other) noexcept = default;
ProcessLock& ProcessLock::operator=(ProcessLock&& other) noexcept = default;
ProcessLock::~ProcessLock() = default;

SysError lock_timeout_error() { return SysError{ETIMEDOUT}; }

std::expected<ProcessLock, SysError> ProcessLock::acquire(const Path& lock_file, std::chrono::milliseconds timeout) {
    // flock, not fcntl: fcntl locks belong to the process, so two holders in one process would not
    // exclude each other and closing any descriptor of the file would drop them.
    auto held = std::make_unique<Held>();
    held->fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (held->fd < 0) return std::unexpected(SysError{errno});
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(2);
    while (::flock(held->fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(SysError{errno});
        if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(lock_timeout_error());
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    return ProcessLock(std::move(held));
}

}  // namespace tessaro::fs
