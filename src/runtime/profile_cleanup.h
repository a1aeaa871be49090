#pragma once
// Deleting an instance's profile folder, and retrying at the next start the folders that WeChat's
// background processes still held.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/profile_removal.h"

namespace tessaro::runtime {

inline constexpr int kUserDeletionTries = 30;
inline constexpr int kStartupRetryTries = 4;

// What a deletion tells the user when the folder stays; the folder's full path follows.
inline constexpr std::string_view kQueuedNotice =
    "分身已删除，但它的聊天记录目录被微信的后台程序占用，暂时没删掉。下次打开Tessaro时会自动清理；也可以重启电脑后手动删除：";
inline constexpr std::string_view kNotQueuedNotice =
    "分身已删除，但它的聊天记录目录被微信的后台程序占用，暂时没删掉，也没能记下来留到下次打开Tessaro时清理。"
    "请重启电脑后手动删除：";

// What the removal works with: the file system and the pause between tries (both replaceable in tests).
struct RemovalTools {
    ProfileFs& files;
    SleepFor sleep;
};
RemovalTools system_removal_tools();

// <data folder>\pending_profile_cleanup.txt; nothing when the data folder is unavailable.
std::optional<fs::Path> cleanup_list_path();
// Lines split at line feeds, trimmed of white space, blank lines skipped.
std::vector<std::string> parse_cleanup_list(std::string_view text);
// Empty when there is no path or file, or the file is unreadable or not UTF-8.
std::vector<std::string> read_cleanup_list();
// The ids joined by line feeds; an empty list deletes the file. True when the file now says so.
bool write_cleanup_list(const std::vector<std::string>& ids);

// Removes the instance's profile folder (30 tries); the caller (a deletion) holds the instance's profile
// lock. Nothing when done or there was nothing to do; otherwise the id is queued for the next start (under the list's lock) and the
// notice for the user is returned: kQueuedNotice, or kNotQueuedNotice when the list could not take the id.
std::optional<std::string> delete_instance_profile(std::string_view id, const RemovalTools& tools);
std::optional<std::string> delete_instance_profile(std::string_view id);

// The listed ids still to retry later, in list order: an existing instance's id and an id without a
// profile folder are dropped untouched; any other is dropped once its folder is removed (4 tries,
// under that id's profile lock, let go before the next id and before the list's lock is taken).
std::vector<std::string> keep_failed_cleanup(const std::vector<std::string>& listed,
                                             const std::vector<std::string>& existing_ids, const RemovalTools& tools);

// Runs once per window-mode start with the ids of every stored instance.
void retry_pending_cleanup(const std::vector<std::string>& existing_ids, const RemovalTools& tools);
void retry_pending_cleanup(const std::vector<std::string>& existing_ids);

// The body of the detached start-up thread, which owns the ids.
void retry_cleanup_thread_main(std::vector<std::string> existing_ids);

}  // namespace tessaro::runtime
