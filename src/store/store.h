#pragma once
// instances.json: the system's only record of the instances. Never cached: every operation
// loads it afresh, changes its copy and saves the whole record back.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs.h"
#include "core/process_lock.h"
#include "core/result.h"

namespace tessaro::store {

struct Instance {
    std::string id;          // "tq" + index; the key everywhere else
    std::string name;        // trimmed display name
    std::uint32_t index = 0;
    std::string bundle_id;   // "win" + index
    std::string app_path;    // always empty for instances made here
    std::string created_at;  // now_text at creation
    std::string color = "blue";
    std::string badge_label;  // empty: derived from the name
    std::string badge_mode = "text";  // "text" or "none"

    bool operator==(const Instance&) const = default;
};

struct InstanceStore {
    std::uint32_t next_index = 2;
    std::vector<Instance> instances;
    std::vector<std::string> custom_colors;  // oldest first, at most 12
    std::string risk_ack_at;                 // empty: risk notice not acknowledged yet

    bool operator==(const InstanceStore&) const = default;
};

inline constexpr std::uint32_t kMinNextIndex = 2;

// Parses the file's text by the reading rules (next_index is raised to 2 here too). The error is
// the reader's description, without the "配置文件损坏：" prefix.
Result<InstanceStore> parse_store(std::string_view text);
// The exact bytes written to instances.json. Fails only for text that is not valid UTF-8.
Result<std::string> write_store(const InstanceStore& store);

// APPDATA\com.ostrell.velmora; not created here.
Result<fs::Path> app_data_dir();
Result<fs::Path> store_path();

// Every load-modify-save of instances.json holds this lock, in every process of the user (the other
// window, a shortcut launch) and at any integrity level: the lock file instances.json.lock in the
// data folder, made with the folder when missing. Slow work (the time text, stopping WeChat) is
// done before taking it. Errors: "无法创建配置目录：{}", or "锁定配置失败：{}" when it cannot be
// had within kStoreLockWait.
inline constexpr std::chrono::milliseconds kStoreLockWait{10000};
// The answer of an operation whose lock could not be had: "{}" is the reason.
inline constexpr std::string_view kLockFailed = "锁定配置失败：";
Result<fs::ProcessLock> lock_store();

// No file gives the default store and writes nothing; a file that cannot be examined is an error.
Result<InstanceStore> load_store();
// Writes instances.json.tmp, flushes it to the disk and renames it over instances.json, so that
// neither a reader nor a power cut finds half a file.
Status save_store(const InstanceStore& store);

// The first instance with exactly this id.
Result<const Instance*> find_instance(const InstanceStore& store, std::string_view id);
Result<Instance*> find_instance(InstanceStore& store, std::string_view id);

}  // namespace tessaro::store
