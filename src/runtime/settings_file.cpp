#include "runtime/settings_file.h"

#include <nlohmann/json.hpp>

#include "store/store.h"
#include "core/durable_save.h"
#include "core/strict_json.h"
#include "core/text.h"
#include "runtime/wechat_discovery_fs.h"
#include "runtime/wechat_program_name.h"

namespace tessaro::runtime {
namespace {

constexpr std::string_view kSettingsFile = "windows.json";
constexpr std::string_view kWeChatPathKey = "wechat_path";

constexpr std::string_view kNotWeChatProgram = "选的不是微信主程序，请选微信安装目录里的 Weixin.exe";
constexpr std::string_view kFileMissing = "这个文件不存在，请重新选择";
constexpr std::string_view kNoDataFolder = "找不到应用数据目录";
constexpr std::string_view kCreateFolderFailed = "创建数据目录失败：";
constexpr std::string_view kSaveFailed = "保存设置失败：";

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The last component of a Windows path: trailing separators and a "." after a separator do not
// end a path ("D:\WeChat\Weixin.exe\." names Weixin.exe), a drive prefix ("C:") is not a
// component, and neither is "..".
std::optional<std::string_view> last_component(std::string_view path) {
    for (;;) {
        while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
        bool ends_in_current_folder = path.size() >= 2 && path.back() == '.' && is_separator(path[path.size() - 2]);
        if (!ends_in_current_folder) break;
        path.remove_suffix(1);
    }
    std::size_t start = path.size();
    while (start > 0 && !is_separator(path[start - 1])) --start;
    std::string_view name = path.substr(start);
    bool is_drive_prefix_only = start == 0 && name.size() >= 2 && name[1] == ':' && is_ascii_letter(name[0]);
    if (is_drive_prefix_only) name.remove_prefix(2);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

}  // namespace

std::optional<Settings> parse_settings(std::string_view text) {
    // Only the one member this file is read for must not be given twice; others are ignored, repeats too.
    auto value = json::parse_strict(text, [](std::size_t depth, std::string_view key) {
        return depth == 1 && key == kWeChatPathKey;
    });
    if (!value) return std::nullopt;
    auto fields = json::FieldReader::over(*value);
    if (!fields) return std::nullopt;
    auto path = fields->nullable_string(kWeChatPathKey);
    if (!path) return std::nullopt;
    return Settings{std::move(*path)};
}

std::string settings_text(const Settings& settings) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    if (settings.wechat_path) {
        object[std::string(kWeChatPathKey)] = *settings.wechat_path;
    } else {
        object[std::string(kWeChatPathKey)] = nullptr;
    }
    return object.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<fs::Path> settings_file_path() {
    auto folder = store::app_data_dir();
    if (!folder) return std::nullopt;
    return *folder / fs::from_utf8(kSettingsFile);
}

namespace {

// The file's settings; an error only when the file is there but cannot be examined or read.
std::expected<Settings, SysError> read_settings() {
    auto path = settings_file_path();
    if (!path) return Settings{};
    auto text = fs::read_if_present(*path);
    if (!text) return std::unexpected(text.error());
    if (!*text) return Settings{};
    return parse_settings(**text).value_or(Settings{});
}

}  // namespace

std::optional<std::string> read_saved_wechat_path() {
    auto settings = read_settings();
    if (!settings) return std::nullopt;
    return settings->wechat_path;
}

Status save_wechat_path(const std::string& chosen) {
    std::string path(trim_white_space(chosen));
    auto name = last_component(path);
    if (!name || !is_valid_utf8(*name) || !is_wechat_program_name(*name)) return fail(std::string(kNotWeChatProgram));
    // Kept as the system resolves it: "…\Weixin.exe\." or a relative path would later give the
    // wrong folder for the version and for WeChat's working folder.
    fs::Path full = fs::full_path(fs::from_utf8(path));
    if (!names_existing_file(full)) return fail(std::string(kFileMissing));

    // A windows.json that is there but cannot be read is left alone rather than replaced.
    auto settings = read_settings();
    if (!settings) return fail_with(kSaveFailed, describe(settings.error()));
    settings->wechat_path = fs::to_utf8(full);

    auto file = settings_file_path();
    if (!file) return fail(std::string(kNoDataFolder));
    if (auto made = fs::create_directories(file->parent_path()); !made)
        return fail_with(kCreateFolderFailed, describe(made.error()));
    if (auto written = fs::save_durably(*file, settings_text(*settings)); !written)
        return fail_with(kSaveFailed, describe(written.error()));
    return {};
}

}  // namespace tessaro::runtime
