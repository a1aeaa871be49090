#include "runtime/profile_cleanup.h"

#include <algorithm>

#include "store/store.h"
#include "core/durable_save.h"
#include "core/text.h"
#include "runtime/profile_paths.h"

namespace tessaro::runtime {
namespace {

constexpr std::string_view kCleanupListFile = "pending_profile_cleanup.txt";
constexpr std::string_view kQueuedNotice =
    "分身已删除，但它的聊天记录目录被微信的后台程序占用，暂时没删掉。下次打开Tessaro时会自动清理；也可以重启电脑后手动删除：";

bool contains(const std::vector<std::string>& ids, std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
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

namespace {

// The list as a change starts from: empty when the file is absent or not UTF-8 text (either may be
// replaced); nothing when it is there but cannot be examined or read, so that it is left alone
// rather than rewritten without the ids it holds.
std::optional<std::vector<std::string>> read_list_for_change() {
    auto path = cleanup_list_path();
    if (!path) return std::vector<std::string>{};
    auto text = fs::read_if_present(*path);
    if (!text) return std::nullopt;
    if (!*text || !is_valid_utf8(**text)) return std::vector<std::string>{};
    return parse_cleanup_list(**text);
}

}  // namespace

std::vector<std::string> read_cleanup_list() { return read_list_for_change().value_or(std::vector<std::string>{}); }

void write_cleanup_list(const std::vector<std::string>& ids) {
    auto path = cleanup_list_path();
    if (!path) return;
    if (ids.empty()) {
        (void)fs::remove_file(*path);
        return;
    }
    (void)fs::create_directories(path->parent_path());
    std::string text;
    for (const auto& id : ids) {
        if (!text.empty()) text += '\n';
        text += id;
    }
    (void)fs::save_durably(*path, text);
}

std::optional<std::string> delete_instance_profile(std::string_view id, const RemovalTools& tools) {
    auto folder = instance_profile_dir(id);
    if (!folder) return std::nullopt;
    if (remove_profile_dir(tools.files, *folder, kUserDeletionTries, tools.sleep)) return std::nullopt;
    auto listed = read_list_for_change();
    if (listed && !contains(*listed, id)) {
        listed->emplace_back(id);
        write_cleanup_list(*listed);
    }
    return std::string(kQueuedNotice) + fs::to_utf8(*folder);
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
        if (!remove_profile_dir(tools.files, *folder, kStartupRetryTries, tools.sleep)) kept.push_back(id);
    }
    return kept;
}

void retry_pending_cleanup(const std::vector<std::string>& existing_ids, const RemovalTools& tools) {
    auto listed = read_cleanup_list();
    if (listed.empty()) return;
    auto kept = keep_failed_cleanup(listed, existing_ids, tools);
    // A deletion in the window may have queued another id while the folders were being retried.
    // A list that cannot be read now is left as it is: the folders removed meanwhile are dropped
    // at a later start, as they are gone.
    auto now_listed = read_list_for_change();
    if (!now_listed) return;
    for (auto& id : *now_listed) {
        if (!contains(listed, id) && !contains(kept, id)) kept.push_back(std::move(id));
    }
    write_cleanup_list(kept);
}

void retry_pending_cleanup(const std::vector<std::string>& existing_ids) {
    retry_pending_cleanup(existing_ids, system_removal_tools());
}

void retry_cleanup_thread_main(std::vector<std::string> existing_ids) { retry_pending_cleanup(existing_ids); }

}  // namespace tessaro::runtime
