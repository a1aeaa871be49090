#include "runtime/profile_cleanup.h"

#include <algorithm>

#include "store/store.h"
#include "core/durable_save.h"
#include "core/process_lock.h"
#include "core/text.h"
#include "runtime/profile_lock.h"
#include "runtime/profile_paths.h"

namespace tessaro::runtime {
namespace {

constexpr std::string_view kCleanupListFile = "pending_profile_cleanup.txt";
constexpr std::string_view kCleanupListLockFile = "pending_profile_cleanup.lock";
// A change holds the list's lock for one read and one save.
constexpr std::chrono::milliseconds kListLockWait{10'000};

bool contains(const std::vector<std::string>& ids, std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The list as a change starts from: empty when nothing stands at its name or it is not UTF-8 text
// (either may be replaced); nothing when it is there but cannot be examined or read, so that it is
// left alone rather than rewritten without the ids it holds.
std::optional<std::vector<std::string>> read_list_for_change(const fs::Path& path) {
    auto text = fs::read_if_present(path);
    if (!text) return std::nullopt;
    if (!*text) {
        // Absent as read, links followed; a link that leads nowhere still stands at the name.
        auto own = system_profile_fs().attributes(path);
        if (own || !fs::means_absent(own.error())) return std::nullopt;
        return std::vector<std::string>{};
    }
    if (!is_valid_utf8(**text)) return std::vector<std::string>{};
    return parse_cleanup_list(**text);
}

// The lock that keeps a deletion's addition and the start-up retry's rewrite of the list apart,
// across processes.
std::optional<fs::ProcessLock> lock_cleanup_list(const fs::Path& list) {
    (void)fs::create_directories(list.parent_path());
    auto lock = fs::ProcessLock::acquire(list.parent_path() / fs::from_utf8(kCleanupListLockFile), kListLockWait);
    if (!lock) return std::nullopt;
    return std::move(*lock);
}

// Adds the id to the list unless it is there; true when the list holds it afterwards.
bool queue_for_cleanup(std::string_view id) {
    auto path = cleanup_list_path();
    if (!path) return false;
    auto lock = lock_cleanup_list(*path);
    if (!lock) return false;
    auto listed = read_list_for_change(*path);
    if (!listed) return false;
    if (contains(*listed, id)) return true;
    listed->emplace_back(id);
    return write_cleanup_list(*listed);
}

// For the start-up retry, which holds no lock of the instance yet: a launch of the same id in another
// process (a shortcut outliving its instance) is waited for, and then finds the instance gone.
bool remove_unlocked_instance_folder(std::string_view id, const fs::Path& folder, int tries, const RemovalTools& tools) {
    auto lock = lock_instance_profile(id);
    if (!lock) return false;
    return remove_profile_dir(tools.files, folder, tries, tools.sleep);
}

}  // namespace

RemovalTools system_removal_tools() { return RemovalTools{system_profile_fs(), sleep_on_this_thread}; }

std::optional<fs::Path> cleanup_list_path() {
    auto dir = store::app_data_dir();
    if (!dir) return std::nullopt;
    return *dir / fs::from_utf8(kCleanupListFile);
}

std::vector<std::string> parse_cleanup_list(std::string_view text) {
    std::vector<std::string> ids;
    while (true) {
        auto cut = text.find('\n');
        // A carriage return before the line feed is white space and goes with the trim.
        std::string_view line = trim_white_space(text.substr(0, cut));
        if (!line.empty()) ids.emplace_back(line);
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    return ids;
}

std::vector<std::string> read_cleanup_list() {
    auto path = cleanup_list_path();
    if (!path) return {};
    return read_list_for_change(*path).value_or(std::vector<std::string>{});
}

bool write_cleanup_list(const std::vector<std::string>& ids) {
    auto path = cleanup_list_path();
    if (!path) return false;
    if (ids.empty()) {
        auto removed = fs::remove_file(*path);
        return removed || fs::means_absent(removed.error());
    }
    (void)fs::create_directories(path->parent_path());
    std::string text;
    for (const auto& id : ids) {
        if (!text.empty()) text += '\n';
        text += id;
    }
    return fs::save_durably(*path, text).has_value();
}

std::optional<std::string> delete_instance_profile(std::string_view id, const RemovalTools& tools) {
    auto folder = instance_profile_dir(id);
    if (!folder) return std::nullopt;
    if (remove_profile_dir(tools.files, *folder, kUserDeletionTries, tools.sleep)) return std::nullopt;
    // The user is told whether the next start will finish the job or the folder is theirs to remove.
    std::string_view notice = queue_for_cleanup(id) ? kQueuedNotice : kNotQueuedNotice;
    return std::string(notice) + fs::to_utf8(*folder);
}

std::optional<std::string> delete_instance_profile(std::string_view id) {
    return delete_instance_profile(id, system_removal_tools());
}

std::vector<std::string> keep_failed_cleanup(const std::vector<std::string>& listed,
                                             const std::vector<std::string>& existing_ids, const RemovalTools& tools) {
    std::vector<std::string> kept;
    for (const auto& id : listed) {
        if (contains(existing_ids, id)) continue;  // a live instance's data is never removed here
        auto folder = instance_profile_dir(id);
        if (!folder) continue;
        if (!remove_unlocked_instance_folder(id, *folder, kStartupRetryTries, tools)) kept.push_back(id);
    }
    return kept;
}

void retry_pending_cleanup(const std::vector<std::string>& existing_ids, const RemovalTools& tools) {
    auto listed = read_cleanup_list();
    if (listed.empty()) return;
    auto kept = keep_failed_cleanup(listed, existing_ids, tools);
    // A deletion in the window may have queued another id while the folders were being retried. A
    // list that cannot be locked, read or saved now is left as it is: it still holds every id kept,
    // and the folders removed meanwhile are dropped at a later start, as they are gone.
    auto path = cleanup_list_path();
    if (!path) return;
    auto lock = lock_cleanup_list(*path);
    if (!lock) return;
    auto now_listed = read_list_for_change(*path);
    if (!now_listed) return;
    for (auto& id : *now_listed) {
        if (!contains(listed, id) && !contains(kept, id)) kept.push_back(std::move(id));
    }
    (void)write_cleanup_list(kept);
}

void retry_pending_cleanup(const std::vector<std::string>& existing_ids) {
    retry_pending_cleanup(existing_ids, system_removal_tools());
}

void retry_cleanup_thread_main(std::vector<std::string> existing_ids) { retry_pending_cleanup(existing_ids); }

}  // namespace tessaro::runtime
