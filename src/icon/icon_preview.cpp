/*
 * Serves the preview command. It locates WeChat, clamps the size, and works out the shown label
 * and colour. It then takes the cached base picture through render_instance_icon and encode_png
 * into a data URL. A failing step's error is returned, unchanged or with a prefix, and no later
 * step runs.
 */
#include "icon/icon_preview.h"

#include <algorithm>

#include "icon/badge_label.h"
#include "icon/base_icon.h"
#include "icon/data_url.h"
#include "icon/icon_render.h"
#include "icon/png_codec.h"

namespace tessaro::icon {

std::uint32_t preview_size(std::optional<std::uint32_t> size) {
    // A request for 1000 becomes 512, and one for 10 becomes 48.
    return size ? std::clamp<std::uint32_t>(*size, 48, 512) : 256;
}

Result<std::string> preview_icon_data_url(const fs::Path& wechat_exe, bool no_badge, std::string_view label,
                                          Rgb colour, std::uint32_t size) {
    auto base = prepare_base_icon(wechat_exe);
    if (!base) return fail(std::move(base.error()));
    auto image = render_instance_icon(*base, no_badge, label, colour, size);
    if (!image) return fail(std::move(image.error()));
    auto png = encode_png(*image);
    if (!png) return fail_with("生成预览失败：", png.error());
    return png_data_url(*png);
}

Result<std::string> preview_icon_blocking(std::string_view name, std::string_view label, std::string_view color,
                                          std::uint32_t size, const std::optional<std::string>& badge_mode,
                                          const fs::Path& wechat_exe) {
    std::string shown = effective_badge_label(label, name);
    bool no_badge = badge_mode.value_or("text") == "none";
    return preview_icon_data_url(wechat_exe, no_badge, shown, color_to_rgb(color), size);
}

Result<std::string> preview_icon_body(const std::string& name, const std::string& label, const std::string& color,
                                      std::optional<std::uint32_t> size, std::optional<std::string> badge_mode,
                                      const WechatLocator& find_wechat) {
    auto wechat = find_wechat_for_icon(find_wechat);
    if (!wechat) return fail(std::move(wechat.error()));
    // The size is clamped here, so preview_icon_blocking always receives a value within 48..512.
    return preview_icon_blocking(name, label, color, preview_size(size), badge_mode, *wechat);
}

Result<fs::Path> find_wechat_for_icon(const WechatLocator& find_wechat) {
    auto wechat = find_wechat();
    // An empty locator result becomes the fixed message kNoWechatForIcon.
    if (!wechat) return fail(std::string(kNoWechatForIcon));
    return std::move(*wechat);
}

}  // namespace tessaro::icon
