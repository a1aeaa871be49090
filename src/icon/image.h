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

// A rectangle of a picture, read in place (a crop that copies nothing).
struct ImageView {
    const std::uint8_t* data = nullptr;  // the rectangle's top-left pixel
    std::size_t stride = 0;              // bytes from one row to the next
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    static ImageView of(const Image& image) { return {image.pixels.data(), std::size_t{image.width} * 4, image.width, image.height}; }
    ImageView crop(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) const {
        return {data + y * stride + std::size_t{x} * 4, stride, w, h};
    }
    const std::uint8_t* row(std::uint32_t y) const { return data + y * stride; }
};

// A rectangle of a picture, written in place.
struct ImageSpan {
    std::uint8_t* data = nullptr;
    std::size_t stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    static ImageSpan of(Image& image) { return {image.pixels.data(), std::size_t{image.width} * 4, image.width, image.height}; }
    ImageSpan crop(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) const {
        return {data + y * stride + std::size_t{x} * 4, stride, w, h};
    }
    std::uint8_t* row(std::uint32_t y) const { return data + y * stride; }
};

}  // namespace tessaro::icon
