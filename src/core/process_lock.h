#pragma once
// An exclusive lock that every process of the user sees, whatever its integrity level: a lock on
// a small file beside the data it guards (a named mutex made by an elevated process cannot be
// opened by a normal one). The system drops the lock when its holder's handle closes, so a killed
// holder never leaves it taken. Two acquisitions in one process exclude each other as well.
#include <chrono>
#include <expected>
#include <memory>

#include "core/fs.h"
#include "core/sys_error.h"

namespace tessaro::fs {

class ProcessLock {
public:
    ProcessLock(ProcessLock&& other) noexcept;
    ProcessLock& operator=(ProcessLock&& other) noexcept;
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;
    ~ProcessLock();

    // Waits up to `timeout` for the lock of lock_file, creating the file (not its folder) when it
    // is missing. A holder that keeps it longer gives an error for which lock_timed_out is true;
    // a lock file that cannot be opened gives the system's error.
    static std::expected<ProcessLock, SysError> acquire(const Path& lock_file, std::chrono::milliseconds timeout);

private:
    struct Held;
    explicit ProcessLock(std::unique_ptr<Held> held);
    std::unique_ptr<Held> held_;
};

// The error of an acquisition whose wait ran out (WAIT_TIMEOUT, ETIMEDOUT).
SysError lock_timeout_error();
bool lock_timed_out(SysError error);

}  // namespace tessaro::fs
