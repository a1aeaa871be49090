#pragma once
// The main window: a Chromium-family browser (Edge, then Chrome) in app mode showing the page.
#include <windows.h>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/sys_error.h"
#include "core/win_handle.h"
#include "host/window_metrics.h"
#include "win/child_process.h"

namespace tessaro::host {

struct AppWindowSettings {
    std::string url;
    std::string title;
    std::string user_data_dir;
    int width = 0, height = 0;          // the page's inner size, logical pixels
    int min_width = 0, min_height = 0;  // the page's least inner size, logical pixels
};

// What opening the window asks of the system; tests put their own calls in its place.
struct BrowserStartCalls {
    std::function<std::optional<std::string>()> find_browser;
    std::function<std::expected<win::Child, SysError>(const win::ChildSpec&)> start;
    // Hands the address to the default browser; false when the system refused.
    std::function<bool(const std::string& url)> open_default;
    std::function<void(std::chrono::milliseconds)> pause;
    std::function<void(std::string_view line)> say;  // one line on standard error
};
BrowserStartCalls system_browser_start_calls();

class BrowserWindow {
public:
    // Starts the browser, trying again when a start fails for a moment; falls back to the default
    // browser, and fails with a text when not even that could show the page.
    static Result<BrowserWindow> open(const AppWindowSettings& settings);
    static Result<BrowserWindow> open(const AppWindowSettings& settings, const BrowserStartCalls& calls);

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

    // Keeps the page at least at the minimum size; needs the calling thread's message loop.
    void enforce_minimum_size();
    // The page's own measure of its viewport: from it the frame around the page is known, and
    // the first one sizes the window so the page gets exactly the configured inner size.
    void page_viewport(double css_width, double css_height, double device_pixel_ratio);

    // Closes the window as the user would, waits up to `grace` for the browser to end, and ends
    // what is left of it; afterwards its profile folder is free.
    void close_and_wait(std::chrono::milliseconds grace);

private:
    Handle job_;  // the browser and everything it starts; closing it ends them all
    Handle process_;
    DWORD pid_ = 0;
    HWND hwnd_ = nullptr;
    std::wstring title_;
    PixelSize inner_{}, min_inner_{};
    bool fitted_ = false;
};

std::optional<std::string> find_chromium_browser();

// The frame a standard resizable window puts around its client area at `dpi`: the estimate
// for the browser's frame until the page has measured itself.
PixelSize standard_frame(unsigned dpi);

// A browser profile folder that neither another running copy of the program nor a live
// browser uses: a browser started on a profile another browser process has open hands its
// window over to that process and exits at once, which would end this program and tie its
// window to the other one. The folder is `base` for the first copy, `base`-N for further
// ones; it stays ours while `claim` is held.
struct BrowserProfile {
    std::string dir;
    Handle claim;
};
BrowserProfile claim_browser_profile(const std::string& base);

// Whether a running browser holds the profile folder (its lock file is open).
bool browser_holds_profile(const std::string& dir);

}  // namespace tessaro::host
