/*
 * Implements ProcessLock on Windows with an exclusive byte-range lock over the whole lock file,
 * retried without waiting until the deadline. The pause between tries doubles from 2 ms to at most
 * 50 ms. The handle that took the lock moves into Held, whose destructor unlocks the range before
 * its Handle member closes the file.
 */
#include <windows.h>

#include <algorithm>
#include <thread>

#include "core/process_lock.h"
#include "core/win_handle.h"

namespace tessaro::fs {

struct ProcessLock::Held {
    explicit Held(Handle locked) : file(std::move(locked)) {}
    Handle file;
    ~Held() {
        OVERLAPPED whole{};
        // Offset 0 and length MAXDWORD:MAXDWORD match the range locked in acquire, as an unlock
        // must name the same range.
        UnlockFileEx(file.get(), 0, MAXDWORD, MAXDWORD, &whole);
    }
};

ProcessLock::ProcessLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
ProcessLock::ProcessLock(ProcessLock&& other) noexcept = default;
ProcessLock& ProcessLock::operator=(ProcessLock&& other) noexcept = default;
ProcessLock::~ProcessLock() = default;

SysError lock_timeout_error() { return SysError{WAIT_TIMEOUT}; }

std::expected<ProcessLock, SysError> ProcessLock::acquire(const Path& lock_file, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(2);
    // Polled rather than waited on: a waiting LockFileEx cannot be given a deadline without an
    // event per attempt, and holders keep the lock only for one small read-modify-write.
    for (;;) {
        // A fresh handle is opened on each attempt. OPEN_ALWAYS creates the file when it is
        // missing, and sharing every access mode lets other would-be holders open it at the same
        // time.
        Handle file(CreateFileW(extended_length_path(lock_file).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD error = 0;
        if (file) {
            OVERLAPPED whole{};
            if (LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                           &whole))
                return ProcessLock(std::make_unique<Held>(std::move(file)));
            error = GetLastError();
            // ERROR_LOCK_VIOLATION means another handle holds the range, and ERROR_IO_PENDING is
            // treated the same way. Any other code ends the wait with that error.
            if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return std::unexpected(SysError{int(error)});
        } else {
            error = GetLastError();
            // Another process may be creating or deleting it at this moment; anything else is final.
            if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)
                return std::unexpected(SysError{int(error)});
        }
        // At the deadline, a lock held by someone else gives the timeout error. A file that could
        // only be opened with failures gives its last open error instead, such as
        // ERROR_ACCESS_DENIED.
        if (std::chrono::steady_clock::now() >= deadline) {
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return std::unexpected(lock_timeout_error());
            return std::unexpected(SysError{int(error)});
        }
        std::this_thread::sleep_for(pause);
        // The pauses go 2, 4, 8, 16 and 32 ms, then 50 ms each.
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

}  // namespace tessaro::fs
