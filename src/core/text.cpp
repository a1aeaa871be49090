/*
 * Byte-level helpers over UTF-8 and ASCII text: a full UTF-8 validator, an ASCII case-insensitive
 * comparison and two trims. The Unicode trim decodes one character at a time from each end and
 * stops at the first one that is not white space or does not decode, so malformed bytes are kept.
 */
#include "core/text.h"

#include <optional>
#include <utility>

namespace tessaro {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the well-formed UTF-8 sequence at the start of text. Every white-space character is
// at most three bytes, so a malformed or longer sequence simply counts as "not white space".
std::optional<std::pair<char32_t, std::size_t>> decode_front(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) return std::pair{char32_t(lead), std::size_t(1)};
    // Four-byte leads and stray continuation bytes give length 0, since no white-space character
    // needs four bytes.
    std::size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
    if (length == 0 || text.size() < length) return std::nullopt;
    char32_t c = lead & (length == 2 ? 0x1F : 0x0F);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    // For example, C0 A0 decodes to 0x20 but is overlong, so it is not taken for a space.
    if (c < (length == 2 ? 0x80u : 0x800u)) return std::nullopt;  // overlong forms are not UTF-8
    return std::pair{c, length};
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (auto front = decode_front(text)) {
        if (!is_white_space(front->first)) break;
        text.remove_prefix(front->second);
    }
    while (!text.empty()) {
        // Step back to the start of the last character (at most three bytes matter here).
        std::size_t start = text.size() - 1;
        // Walks back over at most two continuation bytes. For the three bytes E3 80 80 (U+3000),
        // start ends at E3.
        while (start > 0 && text.size() - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        auto last = decode_front(text.substr(start));
        // Stops when the tail is not one whole decoded character, such as a four-byte character
        // whose lead lies beyond the two-byte walk back.
        if (!last || start + last->second != text.size() || !is_white_space(last->first)) break;
        text.remove_suffix(last->second);
    }
    return text;
}


bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) { ++p; continue; }
        int extra;
        char32_t cp;
        if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
        else return false;
        // The lead must have extra bytes after it: with extra 2, end - p must be at least 3.
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // For example, E0 80 80 decodes to 0, which is below 0x800, so it is refused. Index 0 of
        // kMin is never read.
        if (cp < kMin[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        p += extra + 1;
    }
    return true;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string_view trim_ascii(std::string_view text) {
    constexpr std::string_view ws = " \t\r\n\v\f";
    auto first = text.find_first_not_of(ws);
    // Empty text, or text that is only white space, gives an empty view.
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(ws);
    return text.substr(first, last - first + 1);
}

}  // namespace tessaro
