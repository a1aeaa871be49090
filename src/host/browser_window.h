#pragma once
// The main window: a Chromium-family browser (Edge, then Chrome) in app mode showing the page.
#include <windows.h>

#include <optional>
#include <string>

#include "core/result.h"
#include "win/handle.h"

namespace tessaro::host {

struct AppWindowSettings {
    std::string url;
    std::string title;
    std::string user_data_dir;
    int width = 0, height = 0;          // logical pixels
    int min_width = 0, min_height = 0;  // logical pixels
};

class BrowserWindow {
public:
    // Starts the browser; fails with a text when no browser could be started at all.
    static Result<BrowserWindow> open(const AppWindowSettings& settings);

    // Signalled when the window's process ends; null for the default-browser fallback.
    HANDLE process() const { return process_.get(); }
    // The top-level window, once the browser has shown it (looked up on demand).
    HWND window();

    void minimize();
    void toggle_maximize();
    bool is_maximized();
    void close();
    void focus();
    void start_dragging();

    // Keeps the window at least at the minimum size; needs the calling thread's message loop.
    void enforce_minimum_size();

private:
    win::Handle process_;
    DWORD pid_ = 0;
    HWND hwnd_ = nullptr;
    int min_width_ = 0, min_height_ = 0;
};

std::optional<std::string> find_chromium_browser();

// A browser profile folder that no other running copy of the program uses: a browser started
// on a profile another browser process has open hands its window over to that process and
// exits at once, which would end this program and tie its window to the other one. The folder
// is `base` for the first copy, `base`-N for further ones; it stays ours while `claim` is held.
struct BrowserProfile {
    std::string dir;
    win::Handle claim;
};
BrowserProfile claim_browser_profile(const std::string& base);

}  // namespace tessaro::host
