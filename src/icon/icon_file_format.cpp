/*
 * Builds an ICO file. The image is first resampled with Lanczos-3 to each size in kIconFrameSizes
 * and PNG-encoded, so any failure returns before a single file byte exists. Then a 6-byte header
 * and one 16-byte entry per frame are written, followed by the PNG frames in the same order.
 */
#include "icon/icon_file_format.h"

#include <vector>

#include "icon/lanczos.h"
#include "icon/png_codec.h"

namespace tessaro::icon {
namespace {

// Writes little-endian, the byte order the ICO directory uses.
void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

}  // namespace

Result<std::string> encode_icon_file(const Image& image) {
    std::vector<std::string> frames;
    for (std::uint32_t size : kIconFrameSizes) {
        auto resized = resize_lanczos3(image, size, size);
        if (!resized) return fail_with("生成图标失败：", resized.error());
        auto png = encode_png(*resized);
        if (!png) return fail_with("生成图标失败：", png.error());
        frames.push_back(std::move(*png));
    }

    std::string out;
    // Header fields in order: reserved 0, type 1 for an icon, then the frame count.
    put_u16(out, 0);
    put_u16(out, 1);
    put_u16(out, static_cast<std::uint16_t>(frames.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(kIconDirectorySize);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // A 256-pixel side does not fit in a byte, so it is stored as 0.
        auto side = static_cast<std::uint8_t>(kIconFrameSizes[i] >= 256 ? 0 : kIconFrameSizes[i]);
        out.push_back(static_cast<char>(side));
        out.push_back(static_cast<char>(side));
        out.push_back(0);  // colour count
        out.push_back(0);  // reserved
        put_u16(out, 0);   // planes
        put_u16(out, 32);  // bits per pixel
        put_u32(out, static_cast<std::uint32_t>(frames[i].size()));
        // Frame data starts right after the directory: the first frame is at 118, and if it is 500
        // bytes long the second is at 618.
        put_u32(out, offset);
        offset += static_cast<std::uint32_t>(frames[i].size());
    }
    for (const std::string& frame : frames) out += frame;
    return out;
}

Status write_icon_file(const fs::Path& path, const Image& image) {
    auto bytes = encode_icon_file(image);
    if (!bytes) return fail(std::move(bytes.error()));
    if (auto written = fs::write_all(path, *bytes); !written) return fail_with("写图标文件失败：", describe(written.error()));
    return {};
}

}  // namespace tessaro::icon
