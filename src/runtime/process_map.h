#pragma once
// windows_pids.json: the process id of the WeChat started for each instance. Shared with the other
// window and the short-lived processes that desktop shortcuts start, so it is re-read on every
// question.
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/fs.h"
#include "core/sys_error.h"

namespace tessaro::runtime {

using PidMap = std::map<std::string, std::uint32_t>;

// Nothing unless the text is one JSON object of whole numbers 0..4294967295 (strict reading rules).
std::optional<PidMap> parse_pid_map(std::string_view text);
// The compact form written to the file: {"tq2":1234,"tq3":5678}, no white space, no final line feed.
// Linear in the number of entries.
std::string pid_map_text(const PidMap& map);

// The data folder joined with "windows_pids.json"; nothing when the data folder is unavailable.
std::optional<fs::Path> pid_map_path();

// Every read-modify-write of the file, in every process of the user and at any integrity level,
// holds the lock of "windows_pids.json.lock" beside it. A change that cannot have it within this
// wait is skipped and reported, never written unguarded. Holders keep it for one small read and
// save (the save's own retries included).
inline constexpr std::chrono::milliseconds kPidMapLockWait{5000};

// The map as the file holds it now, read without the lock (a save replaces the whole file by a
// rename, so a reader finds one whole map): empty when nothing is there, the content is not a map
// or there is no data folder; the system's error when the file is there but cannot be examined or
// read.
std::expected<PidMap, SysError> load_pid_map();
// The id's entry, or nothing; the system's error when the file cannot be read.
std::expected<std::optional<std::uint32_t>, SysError> recorded_pid(std::string_view id);

// The answer of an operation that needs to know and finds the file unreadable: "{}" is the
// system's description.
inline constexpr std::string_view kPidMapUnreadable = "读取微信进程记录失败：";

// For questions that not knowing only degrades (the list's running state, the watchers, the wording
// of an early exit): a file that cannot be read counts as an empty map.
PidMap read_pid_map();
std::optional<std::uint32_t> instance_pid(std::string_view id);

// Sets the id's entry, replacing an older one. The system's error when the lock cannot be had in
// time, the file cannot be read or the save fails; the file is then as it was.
std::expected<void, SysError> remember_instance_pid(const std::string& id, std::uint32_t pid);
// Removes the id's entry and writes the file, also without an entry (a map that does not parse
// becomes an empty one). Errors as for remember_instance_pid.
std::expected<void, SysError> forget_instance_pid(const std::string& id);
// The same, but only while the entry still names pid: a later launch's entry stays.
std::expected<void, SysError> forget_instance_pid(const std::string& id, std::uint32_t pid);

// The process exists, has not exited and runs Weixin.exe or WeChat.exe.
bool is_wechat_process_alive(std::uint32_t pid);
// The instance has an entry and its process is a live WeChat.
bool is_instance_running(std::string_view id);

}  // namespace tessaro::runtime
