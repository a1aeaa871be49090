// A page command's round trip: HTTP request to the page host, hand-over to the main thread,
// the dispatcher, the body (list_colors) and the reply, on one keep-alive connection.
#include <atomic>
#include <condition_variable>
#include <thread>

#include "app/invoke_handler.h"
#include "http_test_client.h"
#include "percentiles.h"
#include "host/main_queue.h"
#include "host/page_host.h"

using namespace tessaro;

namespace {

const unsigned char kIndex[] = {0x0b, 0x01, 0x80, 0x3c, 0x70, 0x3e, 0x03};
const host::Asset kAssets[] = {{"/index.html", "text/html; charset=utf-8", kIndex}};

// The main thread's loop, as the Windows event loop runs it.
struct MainLoop {
    std::mutex mutex;
    std::condition_variable cv;
    // Set by the queue's wake callback under the mutex and cleared by run, so a post made while
    // run is busy draining is not lost.
    bool woken = false;
    std::atomic<bool> stop{false};
    host::MainQueue queue{[this] {
        std::lock_guard lock(mutex);
        woken = true;
        cv.notify_one();
    }};

    void run() {
        while (!stop) {
            std::unique_lock lock(mutex);
            // The 50 ms limit lets run see stop even when nothing is posted; the predicate covers
            // a wake that came before the wait began.
            cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return woken; });
            woken = false;
            // Unlocked before running tasks, so a post from another thread, whose wake callback
            // takes this mutex, never waits for the tasks to finish.
            lock.unlock();
            queue.run_pending();
        }
    }
};

}  // namespace

int main() {
    MainLoop loop;
    std::thread main_thread([&] { loop.run(); });
    // The host calls this off the main thread; the call is moved onto the main queue, and a name
    // invoke_handler does not know is answered with the JSON string "not found".
    host::PageHost host(kAssets, [&](std::string name, nlohmann::json args, host::BridgeReply reply) {
        loop.queue.post([name = std::move(name), args = std::move(args), reply = std::move(reply)]() mutable {
            app::CommandCall call{std::move(name), std::move(args), nullptr, reply};
            if (!app::invoke_handler(call)) reply(false, "\"not found\"");
        });
    });
    auto url = host.start();
    if (!url) return 1;

    test::HttpTestClient client(host.port());
    // The launch URL is requested from its "/__tessaro" part on, once, to get the session cookie
    // that every later call must carry.
    auto launch = client.send(client.request(test::http::verb::get, url->substr(url->find("/__tessaro"))));
    std::string cookie(launch[test::http::field::set_cookie]);
    // Keeps only the name=value part, dropping attributes after the first ';'.
    cookie = cookie.substr(0, cookie.find(';'));

    auto call = [&] {
        auto req = client.request(test::http::verb::post, "/__tessaro/ipc");
        req.set(test::http::field::cookie, cookie);
        req.set("X-Tessaro-Bridge", "1");
        req.set(test::http::field::content_type, "application/json");
        req.body() = R"({"cmd":"list_colors","args":{}})";
        auto res = client.send(std::move(req));
        // Any status other than 200 aborts the run, so failed calls are never timed.
        if (res.result_int() != 200) std::abort();
    };
    for (int i = 0; i < 200; ++i) call();  // warm up
    bench::report("invoke list_colors (HTTP round trip)", 5000, call);

    // The loop sees stop within 50 ms, since its wait is bounded.
    loop.stop = true;
    main_thread.join();
}
