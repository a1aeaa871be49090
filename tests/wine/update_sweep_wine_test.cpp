// The start-up sweep of what installs leave beside the program, through the real program's start.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../unit/test_env.h"
#include "host/update_install.h"
#include "window_mode_program.h"
#include "wine_paths.h"

namespace tessaro {
namespace {

// Another user of the same program folder (here: another data folder) starts the program while an
// install holds the lock: the package the install is working on stays, and so does what an earlier
// install set aside. Once no install runs, the same start removes both, so it was the lock that kept them.
TEST(UpdateSweep, AStartWithAnotherDataFolderLeavesTheFilesOfAnInstallUnderWay) {
    test::TempDir folder;
    const fs::Path program = folder.path() / "tessaro.exe";
    std::filesystem::copy_file(test::built_program("tessaro.exe"), program);
    const fs::Path package = host::update_download_path(program);
    fs::Path aside = program;
    aside += L".old";
    ASSERT_TRUE(fs::write_all(package, "being checked"));
    ASSERT_TRUE(fs::write_all(aside, "set aside by an earlier install"));
    {
        test::ScopedAppData installing_user;
        auto install = host::lock_installs(program, host::kInstallLockWait);
        ASSERT_TRUE(install) << describe(install.error());

        test::TempDir home, appdata;
        auto other = test::start_window_mode_as(home.utf8(), appdata.utf8(), fs::to_utf8(program));
        EXPECT_TRUE(test::read_first_line(other.output.get()).starts_with("TESSARO_URL="));
        EXPECT_EQ(other.close(), 0u);
        EXPECT_EQ(fs::read_all(package).value_or("(removed)"), "being checked");
        EXPECT_EQ(fs::read_all(aside).value_or("(removed)"), "set aside by an earlier install");
    }

    test::TempDir home, appdata;
    auto later = test::start_window_mode_as(home.utf8(), appdata.utf8(), fs::to_utf8(program));
    // The bound is only for a start that never gets there.
    for (auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
         (fs::has_metadata(package) || fs::has_metadata(aside)) && std::chrono::steady_clock::now() < give_up;)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::has_metadata(package));
    EXPECT_FALSE(fs::has_metadata(aside));
    EXPECT_EQ(later.close(), 0u);
}

}  // namespace
}  // namespace tessaro
