// libFuzzer target for the icon parsers that read untrusted bytes: the icon group directory,
// ICO files and bare icon resources (PNG or bitmap with mask). Built and run by run_icon_fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "icon/icon_resources.h"

using namespace tessaro::icon;

namespace {

void check_image(const tessaro::Result<Image>& image) {
    if (!image) return;
    if (image->pixels.size() != std::size_t{image->width} * image->height * 4) std::abort();
}

// The chosen entry is one of the group's whole entries, and none of them is wider.
void check_choice(const GroupIconEntry& chosen, std::span<const std::uint8_t> group, std::size_t count) {
    bool found = false;
    for (std::size_t i = 0; i < count && 6 + 14 * (i + 1) <= group.size(); ++i) {
        GroupIconEntry entry;
        std::memcpy(entry.bytes.data(), group.data() + 6 + 14 * i, 14);
        if (entry.bytes == chosen.bytes) found = true;
        if (entry.width() > chosen.width()) std::abort();
    }
    if (!found) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            // A group followed by the resource of its chosen entry: the extraction path.
            auto entry = choose_group_entry(rest);
            if (!entry) return 0;
            std::size_t count = rest.size() >= 6 ? static_cast<std::uint16_t>(rest[4] | (rest[5] << 8)) : 0;
            check_choice(*entry, rest, count);
            std::size_t group_size = 6 + 14 * count;
            if (group_size < rest.size()) check_image(decode_icon_resource(*entry, rest.subspan(group_size)));
            break;
        }
        case 1:
            check_image(decode_ico(rest));
            break;
        default: {
            GroupIconEntry entry;
            check_image(decode_icon_resource(entry, rest));
            break;
        }
    }
    return 0;
}
