/*
 * Saves a found icon resource as PNG: decodes it, refuses pictures over kMaxBaseSide on a side,
 * creates the output's folder, then encodes and writes, each failure prefixed with its step's
 * message.
 */
#include "icon/wechat_icon.h"

#include "icon/png_codec.h"

namespace tessaro::icon {

Status save_icon_picture(const GroupIconEntry& entry, std::span<const std::uint8_t> resource, const fs::Path& output) {
    auto picture = decode_icon_resource(entry, resource);
    if (!picture) return fail_with("解析微信图标失败：", picture.error());
    if (picture->width > kMaxBaseSide || picture->height > kMaxBaseSide)
        return fail_with("解析微信图标失败：", "picture larger than " + std::to_string(kMaxBaseSide) + " on a side");
    // A bare file name has no parent, so no folder is created.
    if (output.has_parent_path()) {
        if (auto made = fs::create_directories(output.parent_path()); !made)
            return fail_with("创建临时目录失败：", describe(made.error()));
    }
    auto png = encode_png(*picture);
    if (!png) return fail_with("保存微信图标失败：", png.error());
    if (auto written = fs::write_all(output, *png); !written)
        return fail_with("保存微信图标失败：", describe(written.error()));
    return {};
}

}  // namespace tessaro::icon
