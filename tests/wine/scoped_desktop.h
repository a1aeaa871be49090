#pragma once
// A desktop folder of the test's own: USERPROFILE and the registry's (User) Shell Folders
// "Desktop" values point into a fresh folder, so no test ever writes to a real desktop.
#include "../unit/test_env.h"
#include "registry_fixture.h"

namespace tessaro::test {

inline constexpr const char* kShellFoldersKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// The shell rewrites the Shell Folders value from this one whenever it looks the desktop up.
inline constexpr const char* kUserShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

class ScopedDesktop {
public:
    ScopedDesktop()
        : made_(std::filesystem::create_directories(root_.path() / "Desktop")), profile_("USERPROFILE", root_.utf8())
          ,
          user_registry_(HKEY_CURRENT_USER, kUserShellFoldersKey, "Desktop", fs::to_utf8(folder()), REG_EXPAND_SZ),
          registry_(HKEY_CURRENT_USER, kShellFoldersKey, "Desktop", fs::to_utf8(folder()))
    {
    }

    fs::Path folder() const { return root_.path() / "Desktop"; }
    const fs::Path& profile() const { return root_.path(); }

private:
    TempDir root_;
    bool made_;
    ScopedEnv profile_;
    ScopedRegistryValue user_registry_;
    ScopedRegistryValue registry_;
};

}  // namespace tessaro::test
