/*
 * Builds paths to icon fixture files, moves icon images between PNG files and memory, makes
 * solid-colour images and reads single pixels for the icon tests. load_png and save_png go through
 * fs::read_all and fs::write_all and the icon PNG codec. filled writes four bytes per pixel in r,
 * g, b, a order. pixel reads those four bytes back as an Rgba that gtest can compare and print.
 */
#pragma once
// Shared helpers of the icon tests: fixture pictures, PNG files and pixel access.
#include <gtest/gtest.h>

#include <string>

#include "core/fs.h"
#include "icon/image.h"
#include "icon/png_codec.h"

namespace tessaro::test {

// A file under tests/fixtures/icons, as this build's file functions can open it.
inline fs::Path icon_fixture(const std::string& name) {
    std::string path = std::string(TESSARO_SOURCE_DIR) + "/tests/fixtures/icons/" + name;
#ifdef _WIN32
    // On Windows every slash becomes a backslash and the path gets a Z: drive prefix.
    for (char& c : path)
        if (c == '/') c = '\\';
    path = "Z:" + path;
#endif
    return fs::from_utf8(path);
}

inline icon::Image load_png(const fs::Path& path) {
    auto bytes = fs::read_all(path);
    EXPECT_TRUE(bytes) << fs::to_utf8(path);
    // EXPECT_TRUE records the failure without stopping, so an empty image is returned and the test
    // keeps reporting later mismatches.
    if (!bytes) return {};
    auto image = icon::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    EXPECT_TRUE(image) << (image ? "" : image.error());
    return image ? *image : icon::Image{};
}

inline void save_png(const fs::Path& path, const icon::Image& image) {
    auto png = icon::encode_png(image);
    // ASSERT_TRUE returns from this void helper only, so the calling test keeps running after a
    // failed encode or write.
    ASSERT_TRUE(png);
    ASSERT_TRUE(fs::write_all(path, *png));
}

inline icon::Image filled(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                          std::uint8_t a) {
    icon::Image image = icon::Image::blank(width, height);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = r;
        image.pixels[i + 1] = g;
        image.pixels[i + 2] = b;
        image.pixels[i + 3] = a;
    }
    return image;
}

struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
inline Rgba pixel(const icon::Image& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.at(x, y);
    // Widening each byte to int makes operator<< print numbers rather than characters.
    return {p[0], p[1], p[2], p[3]};
}
inline std::ostream& operator<<(std::ostream& out, const Rgba& p) {
    return out << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

}  // namespace tessaro::test
