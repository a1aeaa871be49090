#pragma once
// Processes a test started, by the handle it started them with, and processes it caused to start but
// knows only by their ids (from a record file, the process map or a log). An id is free again once its
// process has ended and Wine hands it out again at once, so such a process is opened and checked
// before anything is done to it: a test ends only what it started.
#include <windows.h>

#include <string_view>
#include <utility>

#include "core/win_handle.h"

namespace tessaro::test {

// A program the test started, held by the handle it was started with, and ended (and waited for) when
// the test leaves it, however it leaves: an ASSERT that returns early, an exception. A message box it
// still shows ends with it; left open, it would be read by the next test that looks for one. A
// program that ended by itself is left as it is.
class StartedProgram {
public:
    StartedProgram() = default;
    explicit StartedProgram(Handle process) : process_(std::move(process)) {}
    StartedProgram(StartedProgram&&) noexcept = default;
    StartedProgram& operator=(StartedProgram&& other) noexcept {
        if (this != &other) {
            end();
            process_ = std::move(other.process_);
        }
        return *this;
    }
    ~StartedProgram() { end(); }

    HANDLE get() const { return process_.get(); }
    explicit operator bool() const { return static_cast<bool>(process_); }

private:
    void end() {
        if (!process_) return;
        TerminateProcess(process_.get(), 1);  // refused, harmlessly, when it has ended already
        WaitForSingleObject(process_.get(), 120'000);  // bounded for a hang only
        process_.reset();
    }

    Handle process_;
};

// The system time as process creation times count it. A test takes it before it starts anything.
inline ULONGLONG system_time_now() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// The process with this id, opened to be ended and waited for, while it is still the one the test
// caused: it runs the program file named `program` (any letter case) and began no earlier than
// `not_before`. Anything else (gone, another program, an older process, or one that cannot be
// examined) gives an empty handle. The id stays this process's for as long as the handle is held.
inline Handle open_started_process(DWORD pid, std::wstring_view program, ULONGLONG not_before) {
    Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return {};
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) return {};
    if (((static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime) < not_before) return {};
    wchar_t path[MAX_PATH * 4];
    DWORD length = MAX_PATH * 4;
    if (!QueryFullProcessImageNameW(process.get(), 0, path, &length)) return {};
    std::wstring_view image(path, length);
    std::wstring_view name = image.substr(image.find_last_of(L"\\/") + 1);
    if (CompareStringOrdinal(name.data(), static_cast<int>(name.size()), program.data(), static_cast<int>(program.size()),
                             TRUE) != CSTR_EQUAL)
        return {};
    return process;
}

}  // namespace tessaro::test
