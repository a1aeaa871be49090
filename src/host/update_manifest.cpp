/*
 * Validates what an update endpoint serves: the manifest's JSON is read into an UpdateManifest,
 * then its version must parse as a semantic version and its url must be an accepted address. The
 * same semantic-version parser and comparator also decide whether an offered version beats the
 * running one, with pre-release precedence applied and build metadata checked but ignored. Small
 * string helpers (digit test, splitter, loopback-host test) serve all of these.
 */
#include "host/update_manifest.h"

#include <algorithm>

#include "core/strict_json.h"

namespace tessaro::host {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits without a leading zero.
std::optional<unsigned long long> number_part(std::string_view s) {
    // The 18-digit cap keeps stoull inside unsigned long long, so it never throws; "007" and ""
    // are rejected, while "0" passes.
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 18) return std::nullopt;
    return std::stoull(std::string(s));
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Always returns at least one part and keeps empty ones: "a..b" gives "a", "", "b", and "" gives a
// single empty part, which the callers' checks then reject.
std::vector<std::string_view> split(std::string_view s, char by) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = s.find(by);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    auto parts = split(host, '.');
    if (parts.size() != 4 || parts[0] != "127") return false;
    return std::ranges::all_of(parts, [](std::string_view p) {
        return is_digits(p) && p.size() <= 3 && std::stoi(std::string(p)) <= 255;
    });
}

}  // namespace

bool is_update_address(std::string_view url) {
    bool secure = url.starts_with("https://");
    if (!secure && !url.starts_with("http://")) return false;
    std::string_view authority = url.substr(secure ? 8 : 7);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // A user part ("127.0.0.1@elsewhere") would make the host something else than it looks.
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
    // Any https host is accepted; only plain http is held to the loopback hosts.
    if (secure) return true;
    std::string_view host = authority;
    if (host.starts_with('[')) host = host.substr(0, host.find(']') + 1);
    else host = host.substr(0, host.find(':'));
    // Whatever follows the host must be a colon and at least one digit: ":8080" passes, while ":"
    // and ":x" fail.
    std::string_view port = authority.substr(host.size());
    if (!port.empty() && (port[0] != ':' || !is_digits(port.substr(1)))) return false;
    return is_loopback_host(host);
}

std::optional<SemVer> parse_semver(std::string_view text) {
    // Build metadata is split off first, so a '-' inside it is not taken for a pre-release; its
    // identifiers are checked but not kept, and may have leading zeros.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto id : split(text.substr(plus + 1), '.'))
            if (!is_identifier(id)) return std::nullopt;
        text = text.substr(0, plus);
    }
    SemVer v;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto id : split(text.substr(dash + 1), '.')) {
            // Numeric pre-release identifiers follow the core's no-leading-zero, 18-digit rule,
            // which also keeps the stoull calls in compare_semver in range; "1.0.0-rc.01" fails.
            if (!is_identifier(id) || (is_digits(id) && !number_part(id))) return std::nullopt;
            v.pre_release.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = number_part(core[0]), minor = number_part(core[1]), patch = number_part(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
    // A release ranks above any pre-release of the same version.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    // Identifiers are compared pairwise up to the shorter list, and text compares bytewise, so "B"
    // ranks below "a". Example: 1.0.0-alpha < 1.0.0-alpha.1 (equal prefix, shorter list lower) <
    // 1.0.0-beta < 1.0.0.
    for (std::size_t i = 0; i < std::min(a.pre_release.size(), b.pre_release.size()); ++i) {
        const auto &x = a.pre_release[i], &y = b.pre_release[i];
        bool xn = is_digits(x), yn = is_digits(y);
        std::strong_ordering c = std::strong_ordering::equal;
        if (xn && yn) c = std::stoull(x) <=> std::stoull(y);
        else if (xn != yn) c = xn ? std::strong_ordering::less : std::strong_ordering::greater;  // numbers rank lower
        else c = x.compare(y) <=> 0;
        if (c != 0) return c;
    }
    return a.pre_release.size() <=> b.pre_release.size();
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
    auto a = parse_semver(candidate), b = parse_semver(current);
    // A version that fails to parse on either side never counts as newer.
    return a && b && compare_semver(*a, *b) > 0;
}

Result<UpdateManifest> read_update_manifest(std::string_view text) {
    auto bad = [](std::string why) { return fail("invalid update manifest: " + why); };
    auto parsed = json::parse_strict(text);
    if (!parsed) return bad(parsed.error());
    auto fields = json::FieldReader::over(*parsed);
    if (!fields) return bad(fields.error());
    UpdateManifest m;
    // All three keys must be strings and are read before any content is checked, so a missing or
    // non-string key fails with the reader's own error text.
    for (auto [key, target] : {std::pair{"version", &m.version}, {"url", &m.url}, {"signature", &m.signature}}) {
        auto value = fields->required_string(key);
        if (!value) return bad(value.error());
        *target = std::move(*value);
    }
    auto notes = fields->optional_string("notes", "");
    if (!notes) return bad(notes.error());
    m.notes = std::move(*notes);
    // Content checks run only after every field has been read; the first failing one is the error
    // reported.
    if (!parse_semver(m.version)) return bad("field `version`: \"" + m.version + "\" is not a semantic version");
    if (!is_update_address(m.url)) return bad("field `url`: not an https address");
    if (m.signature.empty()) return bad("field `signature` is empty");
    return m;
}

}  // namespace tessaro::host
