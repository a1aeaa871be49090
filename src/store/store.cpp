/*
 * Reads and writes instances.json in a folder under APPDATA. load_store reads the file, checks
 * that it is UTF-8 and parses it through parse_store into an InstanceStore. save_store serializes
 * it through write_store and saves it durably. lock_store guards each load-modify-save across
 * processes with a lock file beside the store. Parsing is strict and stops at the first bad field,
 * naming its place, such as instances[3]. Writing keeps a fixed key order.
 */
#include "store/store.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/durable_save.h"
#include "core/env.h"
#include "core/strict_json.h"
#include "core/text.h"

namespace tessaro::store {
namespace {

constexpr std::string_view kAppIdentifier = "com.ostrell.velmora";
constexpr std::string_view kStoreFile = "instances.json";

// The six required fields fail when missing or of the wrong type. color, badge_label and
// badge_mode keep Instance's defaults when absent.
Result<Instance> read_instance(const json::Json& value) {
    auto fields = json::FieldReader::over(value);
    if (!fields) return fail(std::move(fields.error()));
    Instance out;
    // Each step either fills one member or gives the reader's description.
    auto text = [&](std::string_view key, std::string& into) -> Status {
        auto got = fields->required_string(key);
        if (!got) return fail(std::move(got.error()));
        into = std::move(*got);
        return {};
    };
    // into's current value, the member's default, is passed as the fallback, so an absent key
    // leaves it unchanged.
    auto text_or = [&](std::string_view key, std::string& into) -> Status {
        auto got = fields->optional_string(key, into);
        if (!got) return fail(std::move(got.error()));
        into = std::move(*got);
        return {};
    };
    if (auto s = text("id", out.id); !s) return fail(s.error());
    if (auto s = text("name", out.name); !s) return fail(s.error());
    auto index = fields->required_u32("index");
    if (!index) return fail(std::move(index.error()));
    out.index = *index;
    if (auto s = text("bundle_id", out.bundle_id); !s) return fail(s.error());
    if (auto s = text("app_path", out.app_path); !s) return fail(s.error());
    if (auto s = text("created_at", out.created_at); !s) return fail(s.error());
    if (auto s = text_or("color", out.color); !s) return fail(s.error());
    if (auto s = text_or("badge_label", out.badge_label); !s) return fail(s.error());
    if (auto s = text_or("badge_mode", out.badge_mode); !s) return fail(s.error());
    return out;
}

// next_index and instances are required. custom_colors and risk_ack_at may be absent; risk_ack_at
// then defaults to empty.
Result<InstanceStore> read_store(const json::Json& value) {
    auto fields = json::FieldReader::over(value);
    if (!fields) return fail(std::move(fields.error()));
    InstanceStore out;
    auto next_index = fields->required_u32("next_index");
    if (!next_index) return fail(std::move(next_index.error()));
    out.next_index = *next_index;

    auto instances = fields->required("instances");
    if (!instances) return fail(std::move(instances.error()));
    if (!(*instances)->is_array()) {
        return fail("field `instances`: invalid type: " + std::string((*instances)->type_name()) +
                    ", expected a sequence");
    }
    // The first bad element ends the read, and its error is prefixed with its position, such as
    // "instances[2]: ".
    for (std::size_t i = 0; i < (*instances)->size(); ++i) {
        auto instance = read_instance((**instances)[i]);
        if (!instance) return fail("instances[" + std::to_string(i) + "]: " + instance.error());
        out.instances.push_back(std::move(*instance));
    }

    auto colors = fields->optional_string_array("custom_colors");
    if (!colors) return fail(std::move(colors.error()));
    out.custom_colors = std::move(*colors);
    auto risk = fields->optional_string("risk_ack_at", "");
    if (!risk) return fail(std::move(risk.error()));
    out.risk_ack_at = std::move(*risk);
    return out;
}

// ordered_json keeps insertion order, so keys are written in this fixed order on every save.
nlohmann::ordered_json instance_json(const Instance& instance) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = instance.id;
    out["name"] = instance.name;
    out["index"] = instance.index;
    out["bundle_id"] = instance.bundle_id;
    out["app_path"] = instance.app_path;
    out["created_at"] = instance.created_at;
    out["color"] = instance.color;
    out["badge_label"] = instance.badge_label;
    out["badge_mode"] = instance.badge_mode;
    return out;
}

}  // namespace

Result<InstanceStore> parse_store(std::string_view text) {
    auto value = json::parse_strict(text);
    if (!value) return fail(std::move(value.error()));
    auto store = read_store(*value);
    if (!store) return store;
    // A stored next_index below kMinNextIndex, such as 0 or 1, is raised to 2; a larger one stays
    // as it is.
    store->next_index = std::max(store->next_index, kMinNextIndex);
    return store;
}

Result<std::string> write_store(const InstanceStore& store) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["next_index"] = store.next_index;
    out["instances"] = nlohmann::ordered_json::array();
    for (const Instance& instance : store.instances) out["instances"].push_back(instance_json(instance));
    out["custom_colors"] = store.custom_colors;
    out["risk_ack_at"] = store.risk_ack_at;
    try {
        // ensure_ascii off: other characters are written as they are; only '"', '\\' and
        // U+0000..U+001F are escaped. Invalid UTF-8 throws instead of being written.
        return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    } catch (const std::exception& ex) {
        // Drop nlohmann's "[json.exception.type_error.316] " tag; the rest is the description.
        std::string_view what = ex.what();
        // For a message of the form "[tag] text", find gives the position of "] ", and removing
        // tag_end + 2 characters leaves just "text". A message not of that form is kept whole.
        if (auto tag_end = what.find("] "); what.starts_with('[') && tag_end != std::string_view::npos) {
            what.remove_prefix(tag_end + 2);
        }
        return fail(std::string(what));
    }
}

// Fails when APPDATA is unset. The path is built from UTF-8 text, and no folder is made.
Result<fs::Path> app_data_dir() {
    auto appdata = env_var("APPDATA");
    if (!appdata) return fail("找不到应用数据目录（APPDATA）");
    return fs::from_utf8(*appdata) / fs::from_utf8(kAppIdentifier);
}

Result<fs::Path> store_path() {
    auto dir = app_data_dir();
    if (!dir) return fail(std::move(dir.error()));
    return *dir / fs::from_utf8(kStoreFile);
}

// The folder is made first because the lock file lives in it. The lock is instances.json.lock next
// to the store, and waiting gives up after kStoreLockWait.
Result<fs::ProcessLock> lock_store() {
    auto path = store_path();
    if (!path) return fail(std::move(path.error()));
    if (auto made = fs::create_directories(path->parent_path()); !made)
        return fail_with("无法创建配置目录：", describe(made.error()));
    fs::Path lock_file = *path;
    lock_file += ".lock";
    auto lock = fs::ProcessLock::acquire(lock_file, kStoreLockWait);
    if (!lock) return fail_with(kLockFailed, describe(lock.error()));
    return std::move(*lock);
}

Result<InstanceStore> load_store() {
    auto path = store_path();
    if (!path) return fail(std::move(path.error()));
    // Only a file known to be absent is the default store: one that cannot be examined (access
    // denied, pending deletion, an unreachable network folder) is an error, so that no save
    // replaces it with an empty store.
    auto text = fs::read_if_present(*path);
    if (!text) return fail_with("读取配置失败：", describe(text.error()));
    // An absent file gives the default store, with next_index 2 and no instances.
    if (!*text) return InstanceStore{};
    // Checked before parsing, so bad bytes get their own message rather than a parse error.
    if (!is_valid_utf8(**text)) return fail_with("读取配置失败：", "文件内容不是有效的 UTF-8 文本");
    auto store = parse_store(**text);
    if (!store) return fail_with("配置文件损坏：", store.error());
    return store;
}

Status save_store(const InstanceStore& store) {
    auto path = store_path();
    if (!path) return fail(std::move(path.error()));
    fs::Path dir = path->parent_path();
    // The folder is made on each save, since load_store never creates it.
    if (auto made = fs::create_directories(dir); !made) return fail_with("无法创建配置目录：", describe(made.error()));
    auto text = write_store(store);
    if (!text) return fail_with("保存配置失败：", text.error());
    if (auto saved = fs::save_durably(*path, *text); !saved) return fail_with("写入配置失败：", describe(saved.error()));
    return {};
}

// A linear scan, so with duplicate ids the earliest in the vector wins. The pointer points into
// store.instances and is invalidated by any change to that vector.
Result<const Instance*> find_instance(const InstanceStore& store, std::string_view id) {
    for (const Instance& instance : store.instances) {
        if (instance.id == id) return &instance;
    }
    return fail("找不到这个分身，可能已经被删了");
}

Result<Instance*> find_instance(InstanceStore& store, std::string_view id) {
    auto found = find_instance(std::as_const(store), id);
    if (!found) return fail(std::move(found.error()));
    // The store passed in is non-const, so writing through the cast pointer is allowed; one search
    // serves both overloads.
    return const_cast<Instance*>(*found);
}

}  // namespace tessaro::store
