#pragma once
// The loopback HTTP server behind the window: serves the embedded page and carries the
// page's command calls to the native side. Only the browser that opened the launch URL
// (and so holds the session cookie) gets anything; see page_host.cpp for the guards.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "host/assets.h"

namespace tessaro::host {

// Takes exactly one reply: ok with the JSON text of the value, or not ok with the JSON text
// of the error. May be called from any thread, now or later.
using BridgeReply = std::function<void(bool ok, std::string json_text)>;
// Runs on one of the server's threads for every accepted page call.
using BridgeHandler = std::function<void(std::string command, nlohmann::json args, BridgeReply reply)>;

struct PageHostOptions {
    // Where the launch URL leads once the session is open: the window's page, a key of the table.
    std::string entry = "/index.html";
    // Assets served only once released (scripts of plugins that are attached to the window later).
    std::vector<std::string> held_back;
    // How long a connection that has not yet shown the session has for its request's header,
    // counted from when it was accepted.
    std::chrono::milliseconds header_deadline_without_session = std::chrono::seconds(5);
};

class PageHost {
public:
    // The most connections served at once (the page itself uses a handful). One more takes the
    // slot of the oldest connection that has not shown the session; when every connection has
    // shown it, the newcomer is closed as soon as it is accepted.
    static constexpr std::size_t kMaxConnections = 64;

    // The asset table must outlive the host (the generated table is static).
    PageHost(std::span<const Asset> assets, BridgeHandler handler, PageHostOptions options = {});
    ~PageHost();  // stops the server and joins its threads
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    // Binds 127.0.0.1 on an ephemeral port, starts serving, and gives the launch URL
    // (http://127.0.0.1:<port>/__tessaro/launch?code=<one-time code>).
    // Fails when the entry is not in the table.
    Result<std::string> start();
    std::uint16_t port() const;
    // The session cookie's name carries the port: browsers keep cookies per host, not per port,
    // so two hosts seen by one browser profile must not overwrite each other's session.
    std::string session_cookie_name() const;
    // Serves a held-back asset from now on; fails when there is no such held-back asset.
    Status release_asset(std::string_view path);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessaro::host
