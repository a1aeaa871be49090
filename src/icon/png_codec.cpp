/*
 * PNG decoding and encoding over stb_image and stb_image_write, built here to read PNG only and
 * with no file input or output. Decoding first walks the chunk framing so every declared length is
 * backed by data, then reads the header to refuse oversized pictures, and only then decodes to
 * 8-bit RGBA copied into an Image. Encoding checks the size and pixel count, then streams stb's
 * output into a string through a callback.
 */
#include "icon/png_codec.h"

#include <climits>
#include <cstdlib>
#include <memory>

// The stb implementations live in this file only; the decoder takes PNG and nothing else.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
// stb refuses larger dimensions itself; the static_assert below keeps kMaxPngSide equal to this
// value.
#define STBI_MAX_DIMENSIONS 4096
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include "icon/stb_warnings_off.h"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include "icon/stb_warnings_on.h"

namespace tessaro::icon {

static_assert(kMaxPngSide == STBI_MAX_DIMENSIONS);

bool has_png_signature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 0x89 && bytes[1] == 0x50 && bytes[2] == 0x4E && bytes[3] == 0x47;
}

namespace {

// Every chunk up to the end chunk lies whole inside the data. stb_image reserves an IDAT chunk's
// declared length before it reads it, so a length the data does not back would cost that much
// memory (up to 2 GiB) only to fail afterwards.
bool chunks_lie_inside(std::span<const std::uint8_t> bytes) {
    // Chunks start after the 8-byte signature, and each adds 12 bytes of framing around its data,
    // so an IHDR of length 13 spans 25 bytes.
    constexpr std::size_t kSignature = 8, kFrame = 12;  // length, type, CRC
    std::size_t at = kSignature;
    while (at < bytes.size()) {
        // Fewer than 12 bytes left cannot hold a frame; this also keeps the subtraction in the
        // length test from wrapping.
        if (bytes.size() - at < kFrame) return false;
        std::size_t length = std::size_t{bytes[at]} << 24 | std::size_t{bytes[at + 1]} << 16 |
                             std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
        if (length > bytes.size() - at - kFrame) return false;
        bool end = bytes[at + 4] == 'I' && bytes[at + 5] == 'E' && bytes[at + 6] == 'N' && bytes[at + 7] == 'D';
        at += kFrame + length;
        // Bytes after IEND are not examined; data that ends on a chunk boundary without IEND also
        // passes here and is left to stb.
        if (end) break;
    }
    return true;
}

}  // namespace

Result<Image> decode_png(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
    // stb takes the data length as an int.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return fail("PNG data too large");
    if (!chunks_lie_inside(bytes)) return fail("PNG decoding failed: a chunk runs past the end of the data");
    int width = 0;
    int height = 0;
    int channels = 0;
    // When the header cannot be read, this test is skipped and the full load below reports stb's
    // reason.
    if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels) &&
        (static_cast<std::uint32_t>(width) > max_side || static_cast<std::uint32_t>(height) > max_side)) {
        return fail("picture of " + std::to_string(width) + " by " + std::to_string(height) +
                    " pixels, larger than " + std::to_string(max_side) + " on a side");
    }
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> data(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4),
        &stbi_image_free);
    if (!data) {
        const char* reason = stbi_failure_reason();
        return fail(std::string("PNG decoding failed: ") + (reason ? reason : "unknown error"));
    }
    Image image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    // Computed in size_t: at the 4096 limit this is 4096*4096*4 = 67,108,864 bytes, copied so
    // stb's buffer is freed on return.
    image.pixels.assign(data.get(), data.get() + static_cast<std::size_t>(width) * height * 4);
    return image;
}

namespace {
void append_to_string(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}
}  // namespace

Result<std::string> encode_png(const Image& image) {
    // A width of at most INT_MAX/4 keeps the row stride width*4 within int.
    if (image.width == 0 || image.height == 0 || image.width > INT_MAX / 4 || image.height > INT_MAX)
        return fail("PNG encoding failed: invalid image size");
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return fail("PNG encoding failed: pixel data does not match the size");
    std::string out;
    int ok = stbi_write_png_to_func(append_to_string, &out, static_cast<int>(image.width),
                                    static_cast<int>(image.height), 4, image.pixels.data(),
                                    static_cast<int>(image.width * 4));
    if (!ok) return fail("PNG encoding failed: out of memory");
    return out;
}

}  // namespace tessaro::icon
