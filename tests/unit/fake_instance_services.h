/*
 * Models the live system as plain fields that a test sets before the call and inspects after it.
 * services() builds an InstanceServices whose callbacks capture this, so they read and change
 * these same fields. The FakeSystem must therefore outlive the returned services and stay at one
 * address. Each optional *_error field makes its operation fail with that text before anything
 * changes. Every change is appended to log in call order, queries leave no trace, and only the
 * profile lock is real.
 */
#pragma once
// A stand-in for the live system behind instance records and operations: WeChat, processes,
// profile folders, a desktop (whose file names ignore letter case, as Windows' do) and icon files,
// with a log of every change, so a test can see what a failing step left behind.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/instance_services.h"

namespace tessaro::test {

struct FakeSystem {
    bool wechat_found = true;
    std::optional<std::string> wechat_version = "4.0.3.22";
    std::set<std::string> running;
    std::set<std::string> accounts;
    std::set<std::string> profiles;
    std::map<std::string, std::string> desktop;  // folded file name -> owner id ("" for the user's own file)
    std::optional<std::string> lock_error;  // the profile lock cannot be had
    std::optional<std::string> stop_error;
    std::optional<std::string> icon_error;
    std::optional<std::string> shortcut_error;
    // When set, delete_profile returns this notice and leaves the profile in place.
    std::optional<std::string> profile_notice;
    std::string now = "2025-03-07 09:05";

    std::vector<std::string> log;  // changes only, in order
    // Counts successful icon draws and numbers the icon files, so each redraw yields a new file
    // name.
    int icons_drawn = 0;

    // Folds only ASCII A to Z; other bytes, including every byte of a multi-byte UTF-8 character,
    // stay as they are.
    static std::string fold(std::string_view name) {
        std::string out(name);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // nullopt when no file of that name exists; an empty string when the user's own file has it.
    std::optional<std::string> owner(std::string_view name) const {
        auto it = desktop.find(fold(name));
        return it == desktop.end() ? std::nullopt : std::optional(it->second);
    }

    app::InstanceServices services() {
        return app::InstanceServices{
            .find_wechat = [this]() -> std::optional<fs::Path> {
                return wechat_found ? std::optional(fs::Path("C:/WeChat/Weixin.exe")) : std::nullopt;
            },
            .wechat_version = [this](const fs::Path&) { return wechat_version; },
            .is_running = [this](std::string_view id) { return running.contains(std::string(id)); },
            .has_account = [this](std::string_view id) { return accounts.contains(std::string(id)); },
            .data_exists = [this](std::string_view id) { return profiles.contains(std::string(id)); },
            .has_own_shortcut = [this](std::string_view id, std::string_view name) { return owner(name) == id; },
            .shortcut_name_taken =
                [this](std::string_view id, std::string_view name) {
                    // A name held by any other owner counts as taken, the user's own file (owner
                    // "") included, while one held by id itself does not.
                    auto who = owner(name);
                    return who && *who != id;
                },
            .create_shortcut =
                [this](std::string_view id, std::string_view name, const std::optional<fs::Path>& icon) -> Status {
                    // The forced error comes before the ownership check, so nothing is stored or
                    // logged.
                    if (shortcut_error) return fail(*shortcut_error);
                    if (auto who = owner(name); who && *who != id) return fail("foreign file");
                    // Stored under the folded name so that later lookups in any case find it; a
                    // name id already owns is simply written and logged again.
                    desktop[fold(name)] = std::string(id);
                    log.push_back("shortcut " + std::string(name) + " " + std::string(id) + " " +
                                  (icon ? fs::to_utf8(*icon) : "-"));
                    return {};
                },
            .remove_shortcut =
                [this](std::string_view id, std::string_view name) {
                    // Only a shortcut owned by id is removed; anyone else's file, or no file, is
                    // left alone and nothing is logged.
                    if (owner(name) != id) return;
                    desktop.erase(fold(name));
                    log.push_back("remove shortcut " + std::string(name));
                },
            .spawn_watcher = [this](std::string id, std::string name) { log.push_back("watch " + id + " " + name); },
            .refresh_icon = [this](const store::Instance& i) -> Result<fs::Path> {
                if (icon_error) return fail(*icon_error);
                // The counter is raised before use and only after the error check, so the first
                // successful draw for id a gives a-1.ico.
                std::string file = i.id + "-" + std::to_string(++icons_drawn) + ".ico";
                log.push_back("icon " + file + " " + i.name + " " + i.color + " " + i.badge_label + " " + i.badge_mode);
                return fs::Path(file);
            },
            .remove_icons =
                [this](std::string_view id, const std::optional<fs::Path>& keep) {
                    log.push_back("remove icons " + std::string(id) + (keep ? " keep" : ""));
                },
            // The real lock, in the test's own data folder: crossing operations exclude each other.
            .lock_profile = [this](std::string_view id) -> Result<runtime::ProfileLock> {
                if (lock_error) return fail(*lock_error);
                return runtime::lock_instance_profile(id);
            },
            .stop_process = [this](const std::string& id) -> Status {
                if (stop_error) return fail(*stop_error);
                log.push_back("stop " + id);
                // A successful stop also clears the running flag, so a later is_running sees it
                // stopped; with stop_error set it stays running.
                running.erase(id);
                return {};
            },
            .forget_pid = [this](const std::string& id) { log.push_back("forget " + id); },
            .delete_profile = [this](std::string_view id) -> std::optional<std::string> {
                // The attempt is logged before the notice check, so it shows in the log even when
                // the profile is kept.
                log.push_back("delete profile " + std::string(id));
                if (profile_notice) return profile_notice;
                profiles.erase(std::string(id));
                return std::nullopt;
            },
            .now_text = [this] { return now; },
        };
    }
};

}  // namespace tessaro::test
