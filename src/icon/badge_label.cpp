/*
 * Turns arbitrary, possibly malformed UTF-8 into the short text drawn on a badge. A strict decoder
 * splits text into characters, treating each malformed byte as a character of its own. The
 * visible-character filter and the label fallback build on it; the fallback tries the badge label,
 * then the name's first character, then a fixed label.
 */
#include "icon/badge_label.h"

#include "core/text.h"

namespace tessaro::icon {
namespace {

// The length of the well-formed UTF-8 sequence at the front of text, or 0.
std::size_t sequence_length(std::string_view text) {
    // Reads text[0] unchecked, so callers must pass only non-empty text. Example: "é" as C3 A9
    // gives 2, while a lead byte of C0, C1, or F5 and above gives 0.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    std::size_t length = lead < 0x80 ? 1 : (lead >= 0xC2 && lead <= 0xDF) ? 2 : (lead >= 0xE0 && lead <= 0xEF) ? 3
                                       : (lead >= 0xF0 && lead <= 0xF4)   ? 4
                                                                           : 0;
    if (length == 0 || length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    // These reject overlong forms (E0 followed by a byte below A0, F0 followed by one below 90),
    // UTF-16 surrogates (ED above 9F) and values past U+10FFFF (F4 above 8F).
    if (length == 3 && ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F))) return 0;
    if (length == 4 && ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F))) return 0;
    return length;
}

// Assumes seq came from sequence_length, so its size is 1 to 4 and its bytes are well formed; C3
// A9 decodes to 0xE9.
char32_t decode(std::string_view seq) {
    auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(seq[i])); };
    switch (seq.size()) {
        case 1: return b(0);
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

// Splits text into its characters' UTF-8 pieces; a malformed byte is a piece of its own.
template <class Visit>
void each_char(std::string_view text, Visit visit) {
    while (!text.empty()) {
        std::size_t length = sequence_length(text);
        bool valid = length != 0;
        if (!valid) length = 1;
        visit(text.substr(0, length), valid);
        text.remove_prefix(length);
    }
}

bool is_white_space(std::string_view piece) { return trim_white_space(piece).empty(); }

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kLastResortLabel = "微";

}  // namespace

std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    // Each malformed byte becomes U+FFFD, so the output has one entry per piece that each_char
    // yields.
    each_char(text, [&](std::string_view piece, bool valid) { out.push_back(valid ? decode(piece) : U'\uFFFD'); });
    return out;
}

std::string take_visible_chars(std::string_view text, std::size_t n) {
    std::string out;
    std::size_t taken = 0;
    each_char(text, [&](std::string_view piece, bool valid) {
        if (taken == n) return;
        // White space and control characters are skipped without counting. A malformed byte counts
        // and is drawn as U+FFFD, so a malformed byte followed by "ab", with n = 2, gives U+FFFD
        // then "a".
        if (valid && (is_white_space(piece) || is_control(decode(piece)))) return;
        out += valid ? piece : kReplacement;
        ++taken;
    });
    return out;
}

std::string effective_badge_label(std::string_view badge_label, std::string_view name) {
    std::string label = take_visible_chars(badge_label, 2);
    if (!label.empty()) return label;
    std::string_view trimmed = trim_white_space(name);
    if (!trimmed.empty()) {
        std::size_t length = sequence_length(trimmed);
        // Only the name's first character is taken, without the visible-character filter; a
        // malformed first byte yields the replacement character.
        return length ? std::string(trimmed.substr(0, length)) : std::string(kReplacement);
    }
    return std::string(kLastResortLabel);
}

}  // namespace tessaro::icon
