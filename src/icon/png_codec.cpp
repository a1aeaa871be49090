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

Result<Image> decode_png(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return fail("PNG data too large");
    int width = 0;
    int height = 0;
    int channels = 0;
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
    image.pixels.assign(data.get(), data.get() + static_cast<std::size_t>(width) * height * 4);
    return image;
}

namespace {
void append_to_string(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}
}  // namespace

Result<std::string> encode_png(const Image& image) {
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
