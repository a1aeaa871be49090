#include "host/update_install.h"

#include <filesystem>
#include <system_error>

namespace tessaro::host {
namespace {

// The names the running program is set aside as: the first free one.
constexpr int kAsideNames = 100;

fs::Path with_suffix(const fs::Path& program, const std::string& suffix) {
    fs::Path p = program;
    p += fs::from_utf8(suffix);
    return p;
}

fs::Path aside_path(const fs::Path& program, int n) {
    return with_suffix(program, n == 0 ? ".old" : ".old" + std::to_string(n));
}

std::string reason(const std::error_code& ec) { return ec.message() + " (os error " + std::to_string(ec.value()) + ")"; }

std::unexpected<InstallFailure> failed(std::string text, bool package_kept = false) {
    return std::unexpected(InstallFailure{std::move(text), package_kept});
}

}  // namespace

const InstallDisk& system_install_disk() {
    static const InstallDisk disk{flush_file_to_disk, move_written_through};
    return disk;
}

fs::Path update_download_path(const fs::Path& program) { return with_suffix(program, ".new"); }

// Beside the program, like the files it guards: whoever runs the program from this folder, with
// whichever data folder, takes the same lock.
fs::Path install_lock_path(const fs::Path& program) { return with_suffix(program, ".update.lock"); }

std::expected<fs::ProcessLock, SysError> lock_installs(const fs::Path& program, std::chrono::milliseconds wait) {
    return fs::ProcessLock::acquire(install_lock_path(program), wait);
}

std::expected<void, InstallFailure> install_update_package(const fs::Path& package, const fs::Path& program,
                                                           const std::function<Status()>& verify,
                                                           const InstallDisk& disk) {
    // What is checked is what the disk holds, and only that goes under the program's name.
    auto held = disk.flush(package);
    if (!held) return failed("cannot write the update package to the disk: " + describe(held.error()));
    if (auto checked = verify(); !checked) return failed(checked.error());

    std::error_code ec;
    // An earlier install's file may still be there (its process still ending): pick a free name.
    int n = 0;
    fs::Path aside = aside_path(program, n);
    while (std::filesystem::exists(aside, ec) && !std::filesystem::remove(aside, ec)) {
        if (++n > kAsideNames) return failed("cannot make room to set the running program aside: " + reason(ec));
        aside = aside_path(program, n);
    }
    if (auto moved = disk.move(program, aside); !moved)
        return failed("cannot set the running program aside: " + describe(moved.error()));
    if (auto moved = disk.move(package, program); !moved) {
        std::string why = describe(moved.error());
        if (auto back = disk.move(aside, program); !back)
            return failed("cannot put the new program in place: " + why + "; nor the old one back: " +
                              describe(back.error()) + "; the old program is at " + fs::to_utf8(aside) +
                              "; the new version is at " + fs::to_utf8(package) + "; neither is at " +
                              fs::to_utf8(program),
                          true);
        return failed("cannot put the new program in place: " + why + "; the old program was kept");
    }
    return {};
}

std::size_t remove_replaced_programs(const fs::Path& program) {
    // An install in progress may be checking the package beside the program right now.
    auto lock = lock_installs(program, std::chrono::milliseconds(0));
    if (!lock) return 1;
    std::size_t left = 0;
    auto remove = [&](const fs::Path& file) {
        std::error_code ec;
        if (std::filesystem::remove(file, ec), ec) ++left;
    };
    for (int n = 0; n <= kAsideNames; ++n) remove(aside_path(program, n));
    remove(update_download_path(program));
    return left;
}

}  // namespace tessaro::host
