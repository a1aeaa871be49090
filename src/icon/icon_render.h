#pragma once
// An instance's icon as a square RGBA image: WeChat's fitted picture and, unless switched off,
// the badge. The fitted picture is cached per (base path, size) until the base file changes.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fs.h"
#include "core/result.h"
#include "icon/colors.h"
#include "icon/image.h"

namespace tessaro::icon {

// Fitted base pictures keyed by (base path, size), each with the base file's last-write time
// when it was made. The lock is held only for a lookup with its copy, or for one store.
class ScaledBaseCache {
public:
    std::optional<Image> find(const fs::Path& base, std::uint32_t size, std::int64_t write_time) const;
    void store(const fs::Path& base, std::uint32_t size, std::int64_t write_time, Image image);

private:
    struct Entry {
        std::int64_t write_time;
        Image image;
    };
    mutable std::mutex mutex_;
    std::map<std::pair<fs::Path::string_type, std::uint32_t>, Entry> entries_;
};

// The process's one cache, made on first use.
ScaledBaseCache& shared_scaled_base_cache();

// What a rendering draws with: the fitted-picture cache and the badge font candidates in order.
struct RenderResources {
    ScaledBaseCache* cache;
    std::vector<fs::Path> fonts;
};
RenderResources default_render_resources();

// The base PNG fitted into size-by-size, from the cache when the file has not changed.
// A base that does not decode gives "读取微信图标失败：{}".
Result<Image> fitted_base_image(ScaledBaseCache& cache, const fs::Path& base, std::uint32_t size);

// size must be at least 1. label is the effective badge label; its first two characters are drawn.
Result<Image> render_instance_icon(const RenderResources& resources, const fs::Path& base, bool no_badge,
                                   std::string_view label, Rgb colour, std::uint32_t size);
Result<Image> render_instance_icon(const fs::Path& base, bool no_badge, std::string_view label, Rgb colour,
                                   std::uint32_t size);

}  // namespace tessaro::icon
