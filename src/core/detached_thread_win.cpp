// A thread of the C runtime's own (_beginthreadex) whose handle is closed at once: the thread library
// never holds a record for it that another thread could detach or reuse.
#include "core/detached_thread.h"

#include <windows.h>

#include <process.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace tessaro {
namespace {

unsigned __stdcall run_work(void* param) noexcept {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(param));
    (*work)();
    return 0;
}

}  // namespace

void start_detached_thread(std::function<void()> work) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    auto thread = _beginthreadex(nullptr, 0, run_work, owned.get(), 0, nullptr);
    if (!thread) throw std::system_error(errno ? errno : EAGAIN, std::generic_category(), "start_detached_thread");
    owned.release();  // the new thread owns it now
    CloseHandle(reinterpret_cast<HANDLE>(thread));
}

}  // namespace tessaro
