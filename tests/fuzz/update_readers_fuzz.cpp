// libFuzzer target for the readers of what the update server sends: the manifest, the minisign
// signature (through the whole check) and the public key. Built and run by run_update_fuzz.sh.
//
// Input: a selector byte, then for the check "key file text \0 signature text \0 package bytes",
// so that seeds made of a real key, signature and package reach every step of the check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/minisign.h"
#include "host/update_manifest.h"

using namespace tessaro::host;

namespace {

// Splits off the text before the next NUL; the rest follows it (empty when there is none).
std::string_view take_part(std::string_view& rest) {
    auto end = rest.find('\0');
    std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return part;
}

void check(const UpdateManifest& manifest) {
    if (!parse_semver(manifest.version) || manifest.signature.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            if (auto manifest = read_update_manifest(rest)) check(*manifest);
            break;
        case 1:
            (void)read_minisign_public_key(rest);
            break;
        case 2:
            (void)read_configured_public_key(rest);
            break;
        default: {
            auto key = read_minisign_public_key(take_part(rest));
            std::string_view signature = take_part(rest);
            if (!key) return 0;
            bool given = false;
            auto result = verify_minisign(
                [&]() -> tessaro::Result<std::string_view> {
                    if (given) return std::string_view();
                    given = true;
                    return rest;
                },
                signature, *key, "0.4.17");
            // Every refusal says what the page maps to its verification text.
            if (!result && result.error().find("signature") == std::string::npos) std::abort();
            break;
        }
    }
    return 0;
}
