#pragma once
// Starts a thread that runs on its own: detached from birth, never joined.
//
// Never start such a thread as a std::thread and then detach it. With this toolchain's thread library
// (winpthreads, linked statically), detaching a thread whose function has already returned puts its
// record back in the library's pool while the thread still runs its exit callbacks; the next thread
// started can get that record and have it wiped by the exiting thread, and then spins for good in
// its first thread_local or std::call_once, or never runs its work. A thread that is detached from
// its start, or a std::thread that is joined, never hands on a record it still uses.
#include <functional>

namespace tessaro {

// Runs `work` on a new thread of its own. Throws std::system_error, as std::thread's constructor
// does, when no thread can be started; `work` is then not run. An exception that escapes `work`
// ends the process, as it would on a std::thread.
void start_detached_thread(std::function<void()> work);

}  // namespace tessaro
