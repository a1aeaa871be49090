#pragma once
// What the update endpoint serves at /updates/latest.json, and how versions are ordered.
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tessaro::host {

// A semantic version (MAJOR.MINOR.PATCH, optional -pre-release and +build).
struct SemVer {
    unsigned long long major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre_release;  // empty: a release
};

std::optional<SemVer> parse_semver(std::string_view text);
// Precedence as semantic versioning defines it; build metadata does not count.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

struct UpdateManifest {
    std::string version;
    std::string notes;      // may be empty
    std::string url;        // the package: the new tessaro.exe
    std::string signature;  // the whole text of the package's .minisig file
};

// {"version", "notes"?, "url", "signature"}; unknown keys are ignored, anything else malformed fails.
Result<UpdateManifest> read_update_manifest(std::string_view text);

// Where a manifest or a package may come from: an https address, or an http one on this machine's
// loopback (127.x.x.x, localhost, [::1]), which serves tests and nothing else.
bool is_update_address(std::string_view url);

// True when the manifest's version is newer than current (both already valid).
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace tessaro::host
