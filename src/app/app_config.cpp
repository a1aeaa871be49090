#include "app/app_config.h"

#include <algorithm>

#include "core/env.h"

namespace tessaro::app {
namespace {

constexpr const char* kUpdateBase = "https://updates.ostrell.com";
constexpr const char* kReportBase = "https://api.ostrell.com";
constexpr const char* kUpdatePath = "/updates/latest.json";
// minisign public key 768F911C44F78DD7; packages are signed with its secret half, kept by the maker.
constexpr const char* kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzY4RjkxMUM0NEY3OERENwpSV1RYamZkRUhKR1BkcSthMVJVVGpZ"
    "dEwxK0h1KzNjYkdKbGdaRmJ5bTdPTjJhTFZua1RTUTczUQo=";

// The built-in address, or the variable's when it is set; without a trailing slash.
std::string base_address(const char* variable, const char* built_in) {
    std::string base = env_var(variable).value_or(built_in);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

WindowConfig main_window() {
    WindowConfig w;
    w.label = "main";
    w.create_at_start = false;
    w.url = "index.html";
    w.title = "Tessaro";
    w.width = 980;
    w.height = 680;
    w.min_width = 860;
    w.min_height = 560;
    return w;
}

std::vector<std::string> granted_operations() {
    return {
        // the default core set
        "plugin:app|version", "plugin:app|name", "plugin:app|identifier",
        "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
        "plugin:window|is_maximized", "plugin:window|is_minimized", "plugin:window|is_focused",
        "plugin:window|inner_size", "plugin:window|outer_size", "plugin:window|scale_factor", "plugin:window|title",
        "plugin:path|resolve_directory", "plugin:resources|close",
        // window operations beyond it
        "plugin:window|close", "plugin:window|minimize", "plugin:window|set_focus",
        "plugin:window|start_dragging", "plugin:window|toggle_maximize",
        // the caption-button overlay and the shell's own page script (sizing the window to its page)
        "plugin:window|show_snap_overlay", "plugin:window|report_viewport",
        "plugin:dialog|open",
        "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
        "plugin:process|restart",
        "plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
        "plugin:updater|download_and_install",
        // how the page follows a running check or download, and lets go of an update
        "plugin:updater|poll", "plugin:updater|close",
    };
}

}  // namespace

AppConfig build_app_context() {
    AppConfig c;
    c.product_name = "Tessaro";
    c.version = kAppVersion;
    c.identifier = "com.ostrell.velmora";
    c.description = "Velmora — 官方微信实例管理器";
    c.package_name = "velmora";
    c.authors = {"Ostrell"};
    c.windows = {main_window()};
    c.updater.endpoints = {base_address(kUpdateBaseVariable, kUpdateBase) + kUpdatePath};
    c.updater.pubkey = kUpdaterPubkey;
#ifdef TESSARO_UPDATE_PUBKEY_FROM_ENV
    // Only the test build of the program (never the shipped one) takes its key from the tests.
    if (auto key = env_var("TESSARO_TEST_UPDATE_PUBKEY")) c.updater.pubkey = *key;
#endif
    c.granted_operations = granted_operations();
    return c;
}

std::string report_base() { return base_address(kReportBaseVariable, kReportBase); }

const WindowConfig* find_main_window(const AppConfig& config) {
    auto it = std::ranges::find(config.windows, std::string_view("main"), &WindowConfig::label);
    return it == config.windows.end() ? nullptr : &*it;
}

bool is_operation_granted(const AppConfig& config, std::string_view operation) {
    return std::ranges::find(config.granted_operations, operation) != config.granted_operations.end();
}

}  // namespace tessaro::app
