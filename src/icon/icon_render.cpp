/*
 * Produces an instance's square icon. fitted_base_image reads the base PNG, decodes it with a
 * kMaxBaseSide cap and fits it to the requested size. It stores the result in a ScaledBaseCache
 * keyed by path and size and tagged with the file's last-write time, so a changed file misses.
 * render_instance_icon checks the size, takes that fitted picture and paints the badge over it
 * unless no_badge is set. The overload without resources draws with the process-wide cache and the
 * default badge fonts.
 */
#include "icon/icon_render.h"

#include "icon/badge_paint.h"
#include "icon/base_fit.h"
#include "icon/icon_platform.h"
#include "icon/png_codec.h"

namespace tessaro::icon {

std::optional<Image> ScaledBaseCache::find(const fs::Path& base, std::uint32_t size, std::int64_t write_time) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find({base.native(), size});
    // An entry made at a different write time counts as a miss, so the caller refits and
    // overwrites it.
    if (found == entries_.end() || found->second.write_time != write_time) return std::nullopt;
    return found->second.image;
}

void ScaledBaseCache::store(const fs::Path& base, std::uint32_t size, std::int64_t write_time, Image image) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign({base.native(), size}, Entry{write_time, std::move(image)});
}

ScaledBaseCache& shared_scaled_base_cache() {
    static ScaledBaseCache cache;
    return cache;
}

RenderResources default_render_resources() { return {&shared_scaled_base_cache(), default_badge_fonts()}; }

Result<Image> fitted_base_image(ScaledBaseCache& cache, const fs::Path& base, std::uint32_t size) {
    // An unreadable write time is recorded as kUnixEpochFileTime, so such a file keeps hitting its
    // entry as long as its time stays unreadable.
    std::int64_t write_time = file_write_time(base).value_or(kUnixEpochFileTime);
    if (auto hit = cache.find(base, size, write_time)) return std::move(*hit);

    auto bytes = fs::read_all(base);
    if (!bytes) return fail_with("读取微信图标失败：", describe(bytes.error()));
    auto decoded =
        decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), kMaxBaseSide);
    if (!decoded) return fail_with("读取微信图标失败：", decoded.error());
    auto fitted = fit_base_image(*decoded, size);
    if (!fitted) return fail_with("读取微信图标失败：", fitted.error());
    // store takes its Image by value, so the cache keeps its own copy and painting the returned
    // picture leaves the stored one untouched.
    cache.store(base, size, write_time, *fitted);
    return fitted;
}

Result<Image> render_instance_icon(const RenderResources& resources, const fs::Path& base, bool no_badge,
                                   std::string_view label, Rgb colour, std::uint32_t size) {
    if (size == 0) return fail("读取微信图标失败：image size must be at least 1");
    auto image = fitted_base_image(*resources.cache, base, size);
    if (!image) return image;
    if (!no_badge) paint_badge(*image, label, colour, resources.fonts);
    return image;
}

Result<Image> render_instance_icon(const fs::Path& base, bool no_badge, std::string_view label, Rgb colour,
                                   std::uint32_t size) {
    return render_instance_icon(default_render_resources(), base, no_badge, label, colour, size);
}

}  // namespace tessaro::icon
