#include "app/now_text_output.h"

#include "core/text.h"

namespace tessaro::app {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool in(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

// Valid byte ranges of the second byte for a lead byte, and the sequence length; 0 for a byte
// that cannot start a sequence.
struct Lead {
    std::size_t length;
    unsigned char low, high;
};

Lead lead_of(unsigned char c) {
    if (in(c, 0xC2, 0xDF)) return {2, 0x80, 0xBF};
    if (c == 0xE0) return {3, 0xA0, 0xBF};
    if (c == 0xED) return {3, 0x80, 0x9F};
    if (in(c, 0xE1, 0xEF)) return {3, 0x80, 0xBF};
    if (c == 0xF0) return {4, 0x90, 0xBF};
    if (in(c, 0xF1, 0xF3)) return {4, 0x80, 0xBF};
    if (c == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

std::string decode_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        Lead lead = lead_of(c);
        std::size_t end = i + 1;  // one past the bytes that still fit a valid sequence
        if (lead.length != 0) {
            for (std::size_t k = 1; k < lead.length && end < bytes.size(); ++k, ++end) {
                auto next = static_cast<unsigned char>(bytes[end]);
                bool fits = k == 1 ? in(next, lead.low, lead.high) : in(next, 0x80, 0xBF);
                if (!fits) break;
            }
        }
        if (lead.length != 0 && end - i == lead.length) out.append(bytes.substr(i, lead.length));
        else out += kReplacement;
        i = end;
    }
    return out;
}

}  // namespace

std::string time_text_from_output(std::string_view bytes) {
    return std::string(trim_white_space(decode_lossy(bytes)));
}

}  // namespace tessaro::app
