#include "host/update_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>

#include "core/process_lock.h"
#include "test_env.h"

namespace tessaro::host {
namespace {

// Stands in for the disk: records each step of an install, then takes it with the system's own
// calls, unless told that moving one file fails.
struct RecordingDisk {
    std::vector<std::string> steps;
    std::vector<std::string> failing_moves;  // the file names whose move fails

    static std::string name(const fs::Path& p) { return fs::to_utf8(p.filename()); }
    InstallDisk disk() {
        return {[this](const fs::Path& file) {
                    steps.push_back("flush " + name(file));
                    return system_install_disk().flush(file);
                },
                [this](const fs::Path& from, const fs::Path& to) -> std::expected<void, SysError> {
                    steps.push_back("move " + name(from) + " " + name(to));
                    if (std::ranges::find(failing_moves, name(from)) != failing_moves.end())
                        return std::unexpected(SysError{28});
                    return system_install_disk().move(from, to);
                }};
    }
};

class UpdateInstall : public ::testing::Test {
public:
    void SetUp() override {
        program = dir.path() / "tessaro.exe";
        package = update_download_path(program);
        write(program, "old program");
        write(package, "new program");
    }
    static void write(const fs::Path& p, std::string_view bytes) { ASSERT_TRUE(fs::write_all(p, bytes)); }
    static std::string read(const fs::Path& p) { return fs::read_all(p).value_or("(missing)"); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(fs::to_utf8(e.path().filename()));
        std::ranges::sort(out);
        return out;
    }
    // Installs through the recording disk with a check that records itself and gives `checked`.
    std::expected<void, InstallFailure> install(Status checked = {}, std::function<void()> while_checking = {}) {
        return install_update_package(
            package, program,
            [&] {
                disk.steps.push_back("verify");
                if (while_checking) while_checking();
                return checked;
            },
            disk.disk());
    }
    std::size_t sweep() { return remove_replaced_programs(program); }

    test::TempDir dir;
    test::ScopedAppData user;  // the data folder of the user who runs the program
    fs::Path program, package;
    RecordingDisk disk;
};

// The package's data reaches the disk before it is checked, and each move is the disk's own
// (written through), so a power cut leaves the old program or the whole new one under its name.
TEST_F(UpdateInstall, NewProgramMovesInOnceItIsOnTheDiskAndChecked) {
    EXPECT_EQ(fs::to_utf8(package.filename()), "tessaro.exe.new");
    write(dir.path() / "tessaro.exe.old", "from an earlier update, still in use");
    ASSERT_TRUE(install());
    EXPECT_EQ(read(program), "new program");
    EXPECT_EQ(disk.steps, (std::vector<std::string>{"flush tessaro.exe.new", "verify",
                                                    "move tessaro.exe tessaro.exe.old",
                                                    "move tessaro.exe.new tessaro.exe"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"tessaro.exe", "tessaro.exe.old"}));
    EXPECT_EQ(read(dir.path() / "tessaro.exe.old"), "old program");
}

// Only the names an install writes go: the user's own files beside the program stay, however
// much their names look like ours.
TEST_F(UpdateInstall, WhatEarlierInstallsLeftGoesAtTheNextStart) {
    for (const char* name : {"tessaro.exe.old", "tessaro.exe.old1", "tessaro.exe.old7", "tessaro.exe.old100"})
        write(dir.path() / name, "set aside");
    // `package` is a download whose process was killed before it ended.
    const std::vector<std::string> users = {
        "other.exe.new",       "other.exe.old",       "tessaro.exe.new.txt",  "tessaro.exe.old.notes.txt",
        "tessaro.exe.old0",    "tessaro.exe.old01",   "tessaro.exe.old101",   "tessaro.exe.old7.bak",
        "tessaro.exe.older-build-I-kept.exe",         "tessaro.exe.oldx"};
    for (const auto& name : users) write(dir.path() / name, "the user's");
    EXPECT_EQ(sweep(), 0u);
    std::vector<std::string> left = users;
    left.push_back("tessaro.exe");
    left.push_back("tessaro.exe.update.lock");
    std::ranges::sort(left);
    EXPECT_EQ(names(), left);
}

// While an install holds the lock, a sweep leaves everything for a later start: the package beside
// the program may be the one being checked. The files are the program folder's, so the lock is too:
// a start with another data folder (another user of a shared program folder, or another window of
// the same user) is kept out alike.
TEST_F(UpdateInstall, TheSweepWaitsForAnInstallInProgress) {
    for (bool same_data_folder : {true, false}) {
        write(package, "being checked");
        write(dir.path() / "tessaro.exe.old", "set aside");
        {
            auto install = lock_installs(program, kInstallLockWait);
            ASSERT_TRUE(install) << describe(install.error());
            std::optional<test::ScopedAppData> other_user;
            if (!same_data_folder) other_user.emplace();
            EXPECT_GT(sweep(), 0u) << same_data_folder;
            EXPECT_EQ(names(), (std::vector<std::string>{"tessaro.exe", "tessaro.exe.new", "tessaro.exe.old",
                                                         "tessaro.exe.update.lock"}))
                << same_data_folder;
        }
        EXPECT_EQ(sweep(), 0u);
        EXPECT_EQ(names(), (std::vector<std::string>{"tessaro.exe", "tessaro.exe.update.lock"}));
    }
}

// A program folder where the lock cannot be made (here a folder has its name): nothing is removed
// without it, and the next start tries again.
TEST_F(UpdateInstall, WithoutTheLockTheSweepRemovesNothing) {
    write(dir.path() / "tessaro.exe.old", "set aside");
    ASSERT_TRUE(fs::create_directories(dir.path() / "tessaro.exe.update.lock"));
    EXPECT_FALSE(lock_installs(program, std::chrono::milliseconds(0)));
    EXPECT_GT(sweep(), 0u);
    EXPECT_EQ(names(), (std::vector<std::string>{"tessaro.exe", "tessaro.exe.new", "tessaro.exe.old",
                                                 "tessaro.exe.update.lock"}));
}

#ifdef _WIN32
// Windows lets a file name hold UTF-16 that has no UTF-8 form; such a file beside the program
// must not stop the sweep (it runs on a thread of its own at every start).
TEST_F(UpdateInstall, ANameWithoutAUtf8FormDoesNotStopTheSweep) {
    fs::Path odd = dir.path() / std::wstring(L"notes\xD800.txt");
    HANDLE file = CreateFileW(odd.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!std::filesystem::exists(odd)) GTEST_SKIP() << "this file system refuses such names (Wine does)";
    write(dir.path() / "tessaro.exe.old", "from an earlier update");
    EXPECT_EQ(sweep(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "tessaro.exe.old"));
    EXPECT_TRUE(std::filesystem::exists(odd));
}
#endif

// Each failure leaves the running program as it was; a package that was not put in place stays
// for the updater to remove.
TEST_F(UpdateInstall, AFailureReplacesNothing) {
    struct Case {
        const char* name;
        std::function<void(UpdateInstall&)> arrange;
        Status checked;
        const char* starts;
        const char* ends;
        std::vector<std::string> steps;
        std::vector<std::string> left;
    };
    const std::vector<std::string> both{"tessaro.exe", "tessaro.exe.new"};
    const Case cases[] = {
        {"the check fails", [](UpdateInstall&) {}, fail("signature verification failed: x"),
         "signature verification failed: x", "", {"flush tessaro.exe.new", "verify"}, both},
        {"the package cannot reach the disk", [](UpdateInstall& t) { std::filesystem::remove(t.package); }, {},
         "cannot write the update package to the disk: ", "", {"flush tessaro.exe.new"}, {"tessaro.exe"}},
        {"no program to set aside", [](UpdateInstall& t) { std::filesystem::remove(t.program); }, {},
         "cannot set the running program aside: ", "",
         {"flush tessaro.exe.new", "verify", "move tessaro.exe tessaro.exe.old"}, {"tessaro.exe.new"}},
        {"the new program cannot move in", [](UpdateInstall& t) { t.disk.failing_moves = {"tessaro.exe.new"}; }, {},
         "cannot put the new program in place: ", "; the old program was kept",
         {"flush tessaro.exe.new", "verify", "move tessaro.exe tessaro.exe.old", "move tessaro.exe.new tessaro.exe",
          "move tessaro.exe.old tessaro.exe"},
         both},
    };
    for (const auto& c : cases) {
        UpdateInstall::SetUp();
        disk = {};
        c.arrange(*this);
        auto r = install(c.checked);
        ASSERT_FALSE(r) << c.name;
        EXPECT_TRUE(r.error().text.starts_with(c.starts)) << c.name << ": " << r.error().text;
        EXPECT_TRUE(r.error().text.ends_with(c.ends)) << c.name << ": " << r.error().text;
        EXPECT_FALSE(r.error().package_kept) << c.name;
        EXPECT_EQ(disk.steps, c.steps) << c.name;
        EXPECT_EQ(names(), c.left) << c.name;
        if (std::filesystem::exists(program)) {
            EXPECT_EQ(read(program), "old program") << c.name;
        }
    }
}

// When neither the new program can move in nor the old one back, the verified package is the only
// whole new program: it stays, and the text says where both are.
TEST_F(UpdateInstall, WhenNeitherProgramCanBePutBackBothStayAndTheTextSaysWhere) {
    disk.failing_moves = {"tessaro.exe.new", "tessaro.exe.old"};
    auto r = install();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().package_kept);
    EXPECT_EQ(names(), (std::vector<std::string>{"tessaro.exe.new", "tessaro.exe.old"}));
    EXPECT_EQ(read(dir.path() / "tessaro.exe.old"), "old program");
    EXPECT_EQ(read(package), "new program");
    const std::string& text = r.error().text;
    EXPECT_TRUE(text.starts_with("cannot put the new program in place: ")) << text;
    EXPECT_TRUE(text.ends_with("; the old program is at " + fs::to_utf8(dir.path() / "tessaro.exe.old") +
                               "; the new version is at " + fs::to_utf8(package) + "; neither is at " +
                               fs::to_utf8(program)))
        << text;
}

// From its check to its move the package cannot be written by anyone: what was checked is what
// moves in.
TEST_F(UpdateInstall, NobodyWritesThePackageBetweenItsCheckAndItsMove) {
    bool written = true;
    ASSERT_TRUE(install({}, [&] {
        std::ofstream out(package, std::ios::binary | std::ios::app);
        out << "appended by another process";
        out.close();
        written = static_cast<bool>(out);
    }));
#ifdef _WIN32
    EXPECT_FALSE(written);
    EXPECT_EQ(read(program), "new program");
#else
    GTEST_SKIP() << "only Windows can refuse another writer (" << written << ")";
#endif
}

}  // namespace
}  // namespace tessaro::host
