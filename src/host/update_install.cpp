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

const InstallDisk& system_install_disk() {
    static const InstallDisk disk{flush_file_to_disk, move_written_through};
    return disk;
}

fs::Path update_download_path(const fs::Path& program) { return with_suffix(program, ".new"); }

Status install_update_package(const fs::Path& package, const fs::Path& program, const std::function<Status()>& verify,
                              const InstallDisk& disk) {
    // What is checked is what the disk holds, and only that goes under the program's name.
    if (auto flushed = disk.flush(package); !flushed)
        return fail("cannot write the update package to the disk: " + describe(flushed.error()));
    if (auto checked = verify(); !checked) return checked;

    std::error_code ec;
    // An earlier install's file may still be there (its process still ending): pick a free name.
    fs::Path aside = with_suffix(program, ".old");
    for (int n = 1; std::filesystem::exists(aside, ec) && !std::filesystem::remove(aside, ec); ++n) {
        if (n > 100) return fail("cannot make room to set the running program aside: " + reason(ec));
        aside = with_suffix(program, ".old" + std::to_string(n));
    }
    if (auto moved = disk.move(program, aside); !moved)
        return fail("cannot set the running program aside: " + describe(moved.error()));
    if (auto moved = disk.move(package, program); !moved) {
        std::string why = describe(moved.error());
        if (!disk.move(aside, program))
            return fail("cannot put the new program in place: " + why + "; the old program is at " + fs::to_utf8(aside));
        return fail("cannot put the new program in place: " + why + "; the old program was kept");
    }
    return {};
}

std::size_t remove_replaced_programs(const fs::Path& program) {
    // Names are compared in the system's own form: a file beside the program whose name has no
    // UTF-8 form must not throw out of the sweep, which runs on a thread of its own.
    const fs::Path::string_type name = program.filename().native();
    const fs::Path::string_type set_aside = name + fs::from_utf8(".old").native();
    const fs::Path::string_type unfinished = update_download_path(program).filename().native();
    std::size_t left = 0;
    std::error_code ec;
    std::filesystem::directory_iterator entry(program.parent_path(), ec);
    for (; !ec && entry != std::filesystem::directory_iterator(); entry.increment(ec)) {
        const fs::Path entry_name = entry->path().filename();
        if (!entry_name.native().starts_with(set_aside) && entry_name.native() != unfinished) continue;
        std::error_code gone;
        if (!std::filesystem::remove(entry->path(), gone) || gone) ++left;
    }
    if (ec) ++left;  // the folder could not be read to its end: try again later
    return left;
}

}  // namespace tessaro::host
