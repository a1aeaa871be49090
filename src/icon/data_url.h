#pragma once
// Standard Base64 (RFC 4648: "+" and "/", "=" padding, no line breaks) and the PNG data URL.
#include <string>
#include <string_view>

namespace tessaro::icon {

std::string base64_encode(std::string_view bytes);
// "data:image/png;base64," and the Base64 of the PNG stream.
std::string png_data_url(std::string_view png);

}  // namespace tessaro::icon
