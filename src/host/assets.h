#pragma once
// The page's files, embedded in the program as Brotli streams (generated at build time).
#include <cstddef>
#include <span>
#include <string_view>

namespace tessaro::host {

struct Asset {
    std::string_view path;          // "/index.html", "/assets/index-….js", …
    std::string_view content_type;  // "text/html; charset=utf-8", …
    std::span<const unsigned char> brotli;  // the file as one Brotli stream
};

// Defined by the generated page_assets.cpp.
std::span<const Asset> page_assets();

}  // namespace tessaro::host
