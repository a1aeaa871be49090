#pragma once
// The loopback HTTP server behind the window: serves the embedded page and carries the
// page's command calls to the native side. Only the browser that opened the launch URL
// (and so holds the session cookie) gets anything; see page_host.cpp for the guards.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "core/result.h"
#include "host/assets.h"

namespace tessaro::host {

// Takes exactly one reply: ok with the JSON text of the value, or not ok with the JSON text
// of the error. May be called from any thread, now or later.
using BridgeReply = std::function<void(bool ok, std::string json_text)>;
// Runs on one of the server's threads for every accepted page call.
using BridgeHandler = std::function<void(std::string command, nlohmann::json args, BridgeReply reply)>;

class PageHost {
public:
    // The asset table must outlive the host (the generated table is static).
    PageHost(std::span<const Asset> assets, BridgeHandler handler);
    ~PageHost();  // stops the server and joins its threads
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    // Binds 127.0.0.1 on an ephemeral port, starts serving, and gives the launch URL
    // (http://127.0.0.1:<port>/__tessaro/launch?code=<one-time code>).
    Result<std::string> start();
    std::uint16_t port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessaro::host
