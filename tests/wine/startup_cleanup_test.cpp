// The start-up retry of deferred profile deletions, through the real program's window-mode start.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "../unit/test_env.h"
#include "core/utf16.h"
#include "window_mode_program.h"
#include "wine_paths.h"

namespace tessaro {
namespace {

// A queued id whose instance is still in the store keeps its folder; the store's ids must reach the
// retry, or this start would delete a live instance's chat data.
TEST(StartupCleanup, AQueuedIdOfAStoredInstanceKeepsItsFolder) {
    test::TempDir home, appdata;
    fs::Path profiles = home.path() / ".tessaro" / "profiles";
    fs::Path data = appdata.path() / "com.ostrell.velmora";
    for (const char* id : {"tq1", "tq2"}) {
        ASSERT_TRUE(fs::create_directories(profiles / id / "AppData" / "Roaming"));
        ASSERT_TRUE(fs::write_all(profiles / id / "AppData" / "Roaming" / "chat.db", "messages"));
    }
    ASSERT_TRUE(fs::create_directories(data));
    ASSERT_TRUE(fs::write_all(data / "instances.json",
                              R"({"next_index":3,"instances":[{"id":"tq1","name":"工作","index":1,"bundle_id":"win1",)"
                              R"("app_path":"","created_at":"2025-01-01 09:00"}]})"));
    ASSERT_TRUE(fs::write_all(data / "pending_profile_cleanup.txt", "tq1\ntq2"));

    auto program = test::start_window_mode_as(home.utf8(), appdata.utf8());
    // The retry rewrites the list when it is done: here both ids leave it, so the file goes.
    // The bound is only for a start that never gets there.
    for (auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
         fs::has_metadata(data / "pending_profile_cleanup.txt") && std::chrono::steady_clock::now() < give_up;)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::has_metadata(data / "pending_profile_cleanup.txt"));

    EXPECT_EQ(fs::read_all(profiles / "tq1" / "AppData" / "Roaming" / "chat.db").value_or(""), "messages");
    EXPECT_FALSE(fs::has_metadata(profiles / "tq2"));
    EXPECT_EQ(program.close(), 0u);
}

// Profile folders hold WeChat's deep caches: the program declares itself able to use paths past MAX_PATH.
TEST(ProgramManifest, DeclaresLongPathAwareness) {
    HMODULE module = LoadLibraryExW(widen(test::built_program("tessaro.exe")).c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(module);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_TRUE(found);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    std::string manifest(bytes, SizeofResource(module, found));
    FreeLibrary(module);
    EXPECT_NE(manifest.find(R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)"),
              std::string::npos);
}

}  // namespace
}  // namespace tessaro
