#pragma once
// An 8-bit RGBA picture: rows from the top, alpha not premultiplied.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaro::icon {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

    // A fully transparent picture.
    static Image blank(std::uint32_t width, std::uint32_t height) {
        Image image;
        image.width = width;
        image.height = height;
        image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
        return image;
    }

    std::uint8_t* at(std::uint32_t x, std::uint32_t y) {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }

    bool operator==(const Image&) const = default;
};

}  // namespace tessaro::icon
