/*
 * Keeps each instance's icon file in the data folder's icons directory. refresh_instance_icon
 * finds WeChat and prepares the base picture. It renders that at 256 pixels with the instance's
 * label, colour and badge mode and passes the image to install_instance_icon. That function checks
 * the id, makes the folder and writes a new file named with the current millisecond time. Only
 * after the write does it remove the instance's other icon files, so a failed write leaves the old
 * ones in place.
 */
#include "icon/instance_icon.h"

#include <chrono>
#include <system_error>

#include "icon/badge_label.h"
#include "icon/base_icon.h"
#include "icon/colors.h"
#include "icon/icon_file_format.h"
#include "icon/icon_render.h"
#include "store/instance_id.h"

namespace tessaro::icon {
namespace {

constexpr std::uint32_t kIconFileRenderSize = 256;

std::uint64_t now_stamp_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    // A clock before 1970 gives a negative count, which is held at 0 rather than wrapping to a
    // huge unsigned stamp.
    return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

}  // namespace

std::string instance_icon_file_name(std::string_view id, std::uint64_t stamp_ms) {
    return std::string(id) + "-" + std::to_string(stamp_ms) + ".ico";
}

Result<fs::Path> instance_icons_dir() {
    auto data = store::app_data_dir();
    if (!data) return fail(std::move(data.error()));
    return *data / "icons";
}

Result<fs::Path> install_instance_icon(std::string_view id, const Image& image) {
    // The id becomes part of the file name: one from a hand-edited store must not lead elsewhere.
    if (!store::is_plain_instance_id(id)) return fail(std::string(kIdNotForFileName));
    auto dir = instance_icons_dir();
    if (!dir) return dir;
    if (auto made = fs::create_directories(*dir); !made) return fail_with("创建图标目录失败：", describe(made.error()));
    fs::Path path = *dir / fs::from_utf8(instance_icon_file_name(id, now_stamp_ms()));
    if (auto written = write_icon_file(path, image); !written) return fail(std::move(written.error()));
    // Runs only after the write succeeded and keeps exactly the new path; failures while removing
    // are not reported.
    remove_old_instance_icons(id, path);
    return path;
}

void remove_old_instance_icons(std::string_view id, const std::optional<fs::Path>& keep) {
    std::string prefix = std::string(id) + "-";
    auto dir = instance_icons_dir();
    if (!dir) return;
    auto entries = fs::list_folder(*dir);
    if (!entries) return;
    for (const auto& entry : *entries) {
        const std::string& name = entry.name;
        if (!entry.exact_name) continue;  // a name that is not valid Unicode is no icon of ours
        // With the dash in the prefix, id ab does not match files of id abc, because abc-5.ico
        // does not start with ab-.
        if (!name.starts_with(prefix) || name.size() < 4 || !name.ends_with(".ico")) continue;
        fs::Path path = *dir / fs::from_utf8(name);
        if (keep && path == *keep) continue;
        (void)fs::remove_file(path);
    }
}

Result<fs::Path> refresh_instance_icon(const store::Instance& instance, const WechatLocator& find_wechat) {
    auto wechat = find_wechat();
    if (!wechat) return fail(std::string(kNoWechatForIcon));
    auto base = prepare_base_icon(*wechat);
    if (!base) return fail(std::move(base.error()));
    std::string label = effective_badge_label(instance.badge_label, instance.name);
    // Only the exact mode none drops the badge; every other value keeps it.
    bool no_badge = instance.badge_mode == "none";
    auto image = render_instance_icon(*base, no_badge, label, color_to_rgb(instance.color), kIconFileRenderSize);
    if (!image) return fail(std::move(image.error()));
    return install_instance_icon(instance.id, *image);
}

}  // namespace tessaro::icon
