#include "host/update_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "test_env.h"

namespace tessaro::host {
namespace {

// Stands in for the disk: records each step of an install, then takes it with the system's own
// calls, unless told that moving one file fails.
struct RecordingDisk {
    std::vector<std::string> steps;
    std::string failing_move;  // the file name whose move fails

    static std::string name(const fs::Path& p) { return fs::to_utf8(p.filename()); }
    InstallDisk disk() {
        return {[this](const fs::Path& file) {
                    steps.push_back("flush " + name(file));
                    return system_install_disk().flush(file);
                },
                [this](const fs::Path& from, const fs::Path& to) -> std::expected<void, SysError> {
                    steps.push_back("move " + name(from) + " " + name(to));
                    if (name(from) == failing_move) return std::unexpected(SysError{28});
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
    Status install(Status checked = {}) {
        return install_update_package(
            package, program,
            [&] {
                disk.steps.push_back("verify");
                return checked;
            },
            disk.disk());
    }

    test::TempDir dir;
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

TEST_F(UpdateInstall, WhatEarlierInstallsLeftGoesAtTheNextStart) {
    write(dir.path() / "tessaro.exe.old", "set aside");
    write(dir.path() / "tessaro.exe.old7", "x");
    // `package` is a download whose process was killed before it ended.
    write(dir.path() / "other.exe.old", "not ours");
    write(dir.path() / "other.exe.new", "not ours");
    write(dir.path() / "tessaro.exe.new.txt", "not ours");
    EXPECT_EQ(remove_replaced_programs(program), 0u);
    EXPECT_EQ(names(), (std::vector<std::string>{"other.exe.new", "other.exe.old", "tessaro.exe", "tessaro.exe.new.txt"}));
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
    EXPECT_EQ(remove_replaced_programs(program), 0u);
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
        {"the new program cannot move in", [](UpdateInstall& t) { t.disk.failing_move = "tessaro.exe.new"; }, {},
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
        EXPECT_TRUE(r.error().starts_with(c.starts)) << c.name << ": " << r.error();
        EXPECT_TRUE(r.error().ends_with(c.ends)) << c.name << ": " << r.error();
        EXPECT_EQ(disk.steps, c.steps) << c.name;
        EXPECT_EQ(names(), c.left) << c.name;
        if (std::filesystem::exists(program)) {
            EXPECT_EQ(read(program), "old program") << c.name;
        }
    }
}

}  // namespace
}  // namespace tessaro::host
