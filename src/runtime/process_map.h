#pragma once
// windows_pids.json: the process id of the WeChat started for each instance. Shared with the
// short-lived processes that desktop shortcuts start, so it is re-read on every question.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/fs.h"

namespace tessaro::runtime {

using PidMap = std::map<std::string, std::uint32_t>;

// Nothing unless the text is one JSON object of whole numbers 0..4294967295 (strict reading rules).
std::optional<PidMap> parse_pid_map(std::string_view text);
// The compact form written to the file: {"tq2":1234,"tq3":5678}, no white space, no final line feed.
std::string pid_map_text(const PidMap& map);

// The data folder joined with "windows_pids.json"; nothing when the data folder is unavailable.
std::optional<fs::Path> pid_map_path();

// The one lock around every read and every read-modify-write of the file in this process. Hold it
// only for loading, changing and saving: never across a process test, a program run, a sleep,
// window work or another lock.
std::mutex& pid_map_lock();

// The name of the mutex that the processes sharing one file hold with pid_map_lock: the window
// and every shortcut launch read and rewrite the same file. Derived from the file's path, so that
// separate data folders (another user's) never wait for each other.
std::string pid_map_mutex_name(const fs::Path& file);

// pid_map_lock, then the named mutex of the file; both released with the object. Without a data
// folder only pid_map_lock is taken. A named mutex that cannot be had (its holder hangs) is
// waited for a while and then done without, rather than stopping the program.
class PidMapGuard {
public:
    PidMapGuard();
    ~PidMapGuard();
    PidMapGuard(const PidMapGuard&) = delete;
    PidMapGuard& operator=(const PidMapGuard&) = delete;

private:
    struct AcrossProcesses;  // the held named mutex, where the platform has one
    std::lock_guard<std::mutex> in_process_;
    std::unique_ptr<AcrossProcesses> across_processes_;
};

// Under PidMapGuard: the file's map, or an empty one when it is missing or unreadable.
PidMap load_pid_map();
// Under PidMapGuard: writes the map (creating the data folder) through a flushed temporary file
// renamed over the old one, so a reader never finds half a map; failures are ignored.
void save_pid_map(const PidMap& map);

// Each of these takes the lock itself, around one read or one read-modify-write.
std::optional<std::uint32_t> instance_pid(std::string_view id);
PidMap read_pid_map();
// Sets the id's entry, replacing an older one.
void remember_instance_pid(const std::string& id, std::uint32_t pid);
// Removes the id's entry and always writes the file (an unreadable one becomes an empty map).
void forget_instance_pid(const std::string& id);

// The process exists, has not exited and runs Weixin.exe or WeChat.exe.
bool is_wechat_process_alive(std::uint32_t pid);
// The instance has an entry and its process is a live WeChat.
bool is_instance_running(std::string_view id);

}  // namespace tessaro::runtime
