#pragma once
// The application configuration the program carries inside itself.
#include <string>
#include <vector>

namespace tessaro::app {

struct WindowConfig {
    std::string label;
    bool create_at_start = false;
    std::string url;  // a path inside the asset table
    std::string title;
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool decorations = true, visible = true, focus = true;
    bool drag_drop = true;
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;  // Base64 of the minisign public key file
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    std::string package_name;
    std::vector<std::string> authors;
    std::vector<WindowConfig> windows;
    bool publish_page_interface = true;
    UpdaterConfig updater;
    // Shell operations the main window's page may call, as "plugin:<plugin>|<command>".
    std::vector<std::string> granted_operations;
};

// The name the missing-window error starts with.
inline constexpr const char* kConfigFileName = "tessaro.conf.json";
inline constexpr const char* kUpdateBaseVariable = "TESSARO_UPDATE_BASE";
inline constexpr const char* kReportBaseVariable = "TESSARO_REPORT_BASE";
// The package version, the same text everywhere it is shown or sent.
inline constexpr const char* kAppVersion = "0.4.16";

// The report server's base address (no trailing slash); TESSARO_REPORT_BASE replaces it.
std::string report_base();

AppConfig build_app_context();

// The window entry labelled exactly "main", or null.
const WindowConfig* find_main_window(const AppConfig& config);

bool is_operation_granted(const AppConfig& config, std::string_view operation);

}  // namespace tessaro::app
