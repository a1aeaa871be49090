#pragma once
// Test helpers for environment variables and scratch folders that work natively and under Wine.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/env.h"
#include "core/fs.h"
#include "core/sys_error.h"

#ifdef _WIN32
#include <windows.h>

#include "core/utf16.h"
#else
#include <cerrno>
#include <cstdlib>
#include <unistd.h>
#endif

namespace tessaro::test {

inline void set_env(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // env_var reads through GetEnvironmentVariableW, so set it the same way.
    std::wstring wname = widen(name);
    if (value) {
        SetEnvironmentVariableW(wname.c_str(), widen(*value).c_str());
    } else {
        SetEnvironmentVariableW(wname.c_str(), nullptr);
    }
#else
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
#endif
}

// Sets (or, with nothing, removes) a variable for one scope, then puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name), saved_(env_var(name)) {
        set_env(name, value);
    }
    ~ScopedEnv() { set_env(name_.c_str(), saved_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// A fresh, empty folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        static std::atomic<unsigned> counter{0};
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
#ifdef _WIN32
        auto pid = static_cast<unsigned long>(GetCurrentProcessId());
#else
        auto pid = static_cast<unsigned long>(::getpid());
#endif
        path_ = std::filesystem::temp_directory_path() /
                ("tessaro-test-" + std::to_string(pid) + "-" + std::to_string(stamp) + "-" +
                 std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::Path& path() const { return path_; }
    std::string utf8() const { return fs::to_utf8(path_); }

private:
    fs::Path path_;
};

// APPDATA pointed at a fresh folder; the data folder inside it is not created.
class ScopedAppData {
public:
    ScopedAppData() : env_("APPDATA", root_.utf8()) {}
    const fs::Path& root() const { return root_.path(); }
    fs::Path data_dir() const { return root_.path() / "com.ostrell.velmora"; }

private:
    TempDir root_;
    ScopedEnv env_;
};

// A folder under parent inside which nothing can be examined, although nothing says it is absent:
// on Windows a name the system refuses (ERROR_INVALID_NAME), elsewhere a link that leads to itself
// (ELOOP). `error` is what every look inside it fails with.
struct UnexaminableFolder {
    fs::Path path;
    SysError error;
};

inline UnexaminableFolder unexaminable_folder(const fs::Path& parent) {
#ifdef _WIN32
    return {parent / "a<b", SysError{ERROR_INVALID_NAME}};
#else
    fs::Path loop = parent / "loop";
    std::filesystem::create_symlink("loop", loop);
    return {loop, SysError{ELOOP}};
#endif
}

}  // namespace tessaro::test
