#include "icon/base_icon.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <string>
#include <system_error>

#include "icon/icon_platform.h"
#include "icon/wechat_icon.h"

namespace tessaro::icon {

namespace {

bool is_fresh(const fs::Path& cache_file, std::int64_t program_time) {
    auto cache_time = file_write_time(cache_file);
    return cache_time && *cache_time >= program_time;
}

}  // namespace

// Windows refuses to replace a file while another extraction is replacing it (the page asks
// for many previews at once). Within this process the moves take turns (a move is quick; the
// extraction and drawing stay parallel). Against another process the loser of that race has
// nothing to do once the winner's picture is in place; otherwise it tries again shortly, with the
// in-process turn given up while it waits.
std::expected<void, SysError> move_onto_cache(const fs::Path& extracted, const fs::Path& cache_file,
                                              std::int64_t program_time, const CacheMoveTools& tools) {
    constexpr int kTries = 5;
    std::expected<void, SysError> moved;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt > 0) {
            if (is_fresh(cache_file, program_time)) return {};
            tools.sleep(std::chrono::milliseconds(20));
        }
        std::lock_guard turn(*tools.turn);
        moved = tools.rename(extracted, cache_file);
        if (moved) return moved;
    }
    return moved;
}

CacheMoveTools system_cache_move_tools() {
    static std::mutex turn;
    return CacheMoveTools{&turn, fs::rename_replace,
                          [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

fs::Path base_icon_cache_folder() { return fs::user_temp_folder() / kBaseCacheFolder; }

std::uint32_t take_base_icon_counter() {
    static std::atomic<std::uint32_t> counter{0};
    return counter.fetch_add(1);
}

Result<fs::Path> prepare_base_icon_in(const fs::Path& cache_folder, const fs::Path& wechat_exe,
                                      const IconExtractor& extract) {
    auto program_time = file_write_time(wechat_exe);
    if (!program_time) return fail_with("读不到微信图标信息：", describe(program_time.error()));
    fs::Path cache_file = cache_folder / kBaseCacheFile;
    if (is_fresh(cache_file, *program_time)) return cache_file;

    fs::Path work = cache_folder / (std::to_string(current_process_id()) + "-" + std::to_string(take_base_icon_counter()));
    if (auto made = fs::create_directories(work); !made) return fail_with("创建临时目录失败：", describe(made.error()));

    fs::Path extracted = work / "base.png";
    Result<fs::Path> result = cache_file;
    if (auto done = extract(wechat_exe, extracted); !done) {
        result = fail(std::move(done.error()));
    } else if (auto moved = move_onto_cache(extracted, cache_file, *program_time, system_cache_move_tools()); !moved) {
        result = fail_with("缓存底图失败：", describe(moved.error()));
    }
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return result;
}

Result<fs::Path> prepare_base_icon(const fs::Path& wechat_exe) {
    return prepare_base_icon_in(base_icon_cache_folder(), wechat_exe, extract_wechat_icon);
}

}  // namespace tessaro::icon
