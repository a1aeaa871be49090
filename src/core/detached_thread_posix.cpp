// A POSIX thread created with the detached attribute.
#include "core/detached_thread.h"

#include <pthread.h>

#include <memory>
#include <system_error>

namespace tessaro {
namespace {

void* run_work(void* param) noexcept {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(param));
    (*work)();
    return nullptr;
}

}  // namespace

void start_detached_thread(std::function<void()> work) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int error = pthread_create(&thread, &attr, run_work, owned.get());
    pthread_attr_destroy(&attr);
    if (error) throw std::system_error(error, std::generic_category(), "start_detached_thread");
    owned.release();  // the new thread owns it now
}

}  // namespace tessaro
