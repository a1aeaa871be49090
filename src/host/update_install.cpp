#include "host/update_install.h"

#include <filesystem>
#include <system_error>

namespace tessaro::host {
namespace {

fs::Path with_suffix(const fs::Path& program, const std::string& suffix) {
    fs::Path p = program;
    p += fs::from_utf8(suffix);
    return p;
}

std::string reason(const std::error_code& ec) { return ec.message() + " (os error " + std::to_string(ec.value()) + ")"; }

}  // namespace

fs::Path update_download_path(const fs::Path& program) { return with_suffix(program, ".new"); }

Status install_update_package(const fs::Path& package, const fs::Path& program) {
    std::error_code ec;
    // An earlier install's file may still be there (its process still ending): pick a free name.
    fs::Path aside = with_suffix(program, ".old");
    for (int n = 1; std::filesystem::exists(aside, ec) && !std::filesystem::remove(aside, ec); ++n) {
        if (n > 100) return fail("cannot make room to set the running program aside: " + reason(ec));
        aside = with_suffix(program, ".old" + std::to_string(n));
    }
    std::filesystem::rename(program, aside, ec);
    if (ec) return fail("cannot set the running program aside: " + reason(ec));
    std::filesystem::rename(package, program, ec);
    if (ec) {
        std::string why = reason(ec);
        std::error_code back;
        std::filesystem::rename(aside, program, back);
        if (back) return fail("cannot put the new program in place: " + why + "; the old program is at " + fs::to_utf8(aside));
        return fail("cannot put the new program in place: " + why + "; the old program was kept");
    }
    return {};
}

std::size_t remove_replaced_programs(const fs::Path& program) {
    // Names are compared in the system's own form: a file beside the program whose name has no
    // UTF-8 form must not throw out of the sweep, which runs on a thread of its own.
    fs::Path::string_type prefix = program.filename().native() + fs::from_utf8(".old").native();
    std::size_t left = 0;
    std::error_code ec;
    std::filesystem::directory_iterator entry(program.parent_path(), ec);
    for (; !ec && entry != std::filesystem::directory_iterator(); entry.increment(ec)) {
        if (!entry->path().filename().native().starts_with(prefix)) continue;
        std::error_code gone;
        if (!std::filesystem::remove(entry->path(), gone) || gone) ++left;
    }
    if (ec) ++left;  // the folder could not be read to its end: try again later
    return left;
}

}  // namespace tessaro::host
