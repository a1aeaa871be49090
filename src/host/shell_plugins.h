#pragma once
// The shell's plugins: its own core (app, event, window) and the registered ones.
#include "host/shell_app.h"

namespace tessaro::host {

// Application information, page events and the window, always present.
std::vector<ShellPlugin> core_plugins();

ShellPlugin url_opener_plugin();
ShellPlugin dialog_plugin();
ShellPlugin updater_plugin();
ShellPlugin process_plugin();
ShellPlugin caption_buttons_plugin();

// The URL opener hands only web, mail and telephone addresses to the system.
bool is_openable_url(std::string_view url);

}  // namespace tessaro::host
