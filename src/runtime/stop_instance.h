#pragma once
// Ending an instance's WeChat: a polite request first, then a forced one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"

namespace tessaro::runtime {

// The outside steps of a stop, so the order and the counts can be checked without processes.
struct StopSteps {
    std::function<bool(std::uint32_t pid)> is_alive;
    // Runs taskkill on the process tree (forced or not) and waits for it; the outcome is ignored.
    std::function<void(std::uint32_t pid, bool forced)> taskkill;
    std::function<void(std::chrono::milliseconds)> sleep;
    // Keeps the id from being given to another process until the stop is done (the system reuses an
    // ended process's id once nothing holds the process open, and taskkill is told the id): a forced
    // taskkill of the tree can then never end a stranger that took the id. May be empty.
    std::function<std::shared_ptr<void>(std::uint32_t pid)> hold;
};

inline constexpr int kPoliteChecks = 12;
inline constexpr std::chrono::milliseconds kPoliteCheckInterval{250};
inline constexpr std::chrono::milliseconds kAfterForcedKill{500};

// The real steps: is_wechat_process_alive, taskkill from the system folder without a window, a
// plain sleep on the calling thread.
StopSteps system_stop_steps();

// Runs taskkill /PID pid /T [/F] from the system folder, without a console window.
void run_taskkill(std::uint32_t pid, bool forced);
// The process opened for as long as the result lives; nothing when it cannot be opened.
std::shared_ptr<void> hold_process(std::uint32_t pid);

// Ends the instance's WeChat, if it runs, and removes its process-map entry while it still names
// the process that was stopped. The caller holds the instance's profile lock, so a launch in flight
// has recorded its WeChat before the map is read. Errors: the map cannot be read (nothing is
// touched), or WeChat survives the forced request (the entry stays).
Status stop_instance_process(const std::string& id, const StopSteps& steps);
Status stop_instance_process(const std::string& id);

// The body of the stop_instance command: under the instance's profile lock ("锁定配置失败：{}" when
// it cannot be had), the instance must be in the store, then its WeChat is stopped.
Status stop_instance(const std::string& id);

}  // namespace tessaro::runtime
