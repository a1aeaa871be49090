// Icon previews and icon files: warm and cold previews, the seven-frame icon file, and eight
// previews at once as the page asks for them.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "icon/badge_font.h"
#include "icon/badge_paint.h"
#include "icon/base_icon.h"
#include "icon/data_url.h"
#include "icon/icon_platform.h"
#include "icon/icon_preview.h"
#include "icon/icon_render.h"
#include "icon/instance_icon.h"
#include "icon/png_codec.h"
#include "icon/wechat_icon.h"
#include "percentiles.h"

using namespace tessaro;

namespace {

// A stand-in for WeChat's picture: a green rounded square with a transparent margin and two
// white bubbles, 256 pixels.
icon::Image stand_in_base() {
    icon::Image image = icon::Image::blank(256, 256);
    constexpr icon::Rgb green{0x07, 0xC1, 0x60};
    for (float y = 64; y <= 192; y += 4) {
        icon::fill_circle(image, 64, y, 48, green);
        icon::fill_circle(image, 192, y, 48, green);
    }
    for (float x = 64; x <= 192; x += 4) icon::fill_circle(image, x, 128, 112, green);
    icon::fill_circle(image, 108, 112, 56, {255, 255, 255});
    icon::fill_circle(image, 160, 152, 46, {255, 255, 255});
    return image;
}

// The process's private (anonymous) resident memory in kB, from /proc/self/status.
long private_kb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "RssAnon: %ld kB", &kb) == 1) break;
    }
    std::fclose(status);
    return kb;
}

}  // namespace

int main() {
    auto dir = std::filesystem::temp_directory_path() / ("tessaro-icon-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "velmora-icon");
    ::setenv("TMPDIR", dir.c_str(), 1);
    ::setenv("APPDATA", dir.c_str(), 1);

    fs::Path program = dir / "Weixin.exe";
    (void)fs::write_all(program, "MZ");
    std::filesystem::last_write_time(program, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    fs::Path base = dir / "velmora-icon" / "base-cache.png";
    auto base_png = icon::encode_png(stand_in_base());
    if (!base_png || !fs::write_all(base, *base_png)) return 1;
    icon::WechatLocator find = [&] { return std::optional<fs::Path>(program); };
    if (!icon::BadgeFont::load(icon::default_badge_fonts()))
        std::printf("note: no badge font here, previews are measured without text\n");

    auto preview = [&](std::uint32_t size) {
        auto url = icon::preview_icon_body("工作号", "工作", "blue", size, std::nullopt, find);
        if (!url) std::abort();
    };
    preview(96);
    preview(256);
    bench::report("preview 96 px, warm cache", 300, [&] { preview(96); });
    bench::report("preview 256 px, warm cache", 200, [&] { preview(256); });
    // Cold: a program file newer than the cache, so the picture is taken out again (from a PNG
    // icon resource, as WeChat's 256-pixel entry is), then decoded and fitted with an empty cache.
    fs::Path newer_program = dir / "WeixinNew.exe";
    (void)fs::write_all(newer_program, "MZ");
    std::filesystem::last_write_time(newer_program, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    std::vector<std::uint8_t> resource(base_png->begin(), base_png->end());
    icon::IconExtractor from_resource = [&](const fs::Path&, const fs::Path& output) {
        return icon::save_icon_picture(icon::GroupIconEntry{}, resource, output);
    };
    // Every rendering maps and parses the font file afresh, so a cold preview includes the font too.
    auto cold_preview = [&] {
        auto fresh = icon::prepare_base_icon_in(dir / "velmora-icon", newer_program, from_resource);
        if (!fresh) std::abort();
        icon::ScaledBaseCache cold;
        auto image = icon::render_instance_icon({&cold, icon::default_badge_fonts()}, *fresh, false, "工作",
                                                {0x3B, 0x82, 0xF6}, 96);
        if (!image) std::abort();
        auto png = icon::encode_png(*image);
        if (!png) std::abort();
        (void)icon::png_data_url(*png);
    };
    bench::report("preview 96 px, cold: extract, fit, font", 100, cold_preview);

    // Peak private memory of the whole process while eight cold previews run at once, as the page asks
    // for them: the process's anonymous resident memory, sampled every 0.2 ms.
    {
        std::atomic<bool> running{true};
        long peak_kb = 0;
        long before_kb = private_kb();
        std::thread sampler([&] {
            while (running) {
                peak_kb = std::max(peak_kb, private_kb());
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        for (int round = 0; round < 20; ++round) {
            std::vector<std::thread> threads;
            for (int i = 0; i < 8; ++i) threads.emplace_back(cold_preview);
            for (auto& t : threads) t.join();
        }
        running = false;
        sampler.join();
        std::printf("%-40s peak %6.1f MB private (%.1f MB before; goal < 40 MB)\n", "8 cold previews at once, memory",
                    peak_kb / 1024.0, before_kb / 1024.0);
    }

    auto rendered = icon::render_instance_icon(base, false, "工作", {0x3B, 0x82, 0xF6}, 256);
    if (!rendered) return 1;
    bench::report("install_instance_icon, 7 frames", 50, [&] {
        if (!icon::install_instance_icon("tq2", *rendered)) std::abort();
    });

    bench::report("8 previews of 96 px in parallel", 50, [&] {
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) threads.emplace_back([&] { preview(96); });
        for (auto& t : threads) t.join();
    });
    std::filesystem::remove_all(dir);
}
