#include "host/update_install.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_env.h"

namespace tessaro::host {
namespace {

class UpdateInstall : public ::testing::Test {
protected:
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

    test::TempDir dir;
    fs::Path program, package;
};

TEST_F(UpdateInstall, NewProgramMovesInAndTheOldOneGoesAtTheNextStart) {
    EXPECT_EQ(fs::to_utf8(package.filename()), "tessaro.exe.new");
    write(dir.path() / "tessaro.exe.old", "from an earlier update");
    ASSERT_TRUE(install_update_package(package, program));
    EXPECT_EQ(read(program), "new program");
    EXPECT_EQ(names(), (std::vector<std::string>{"tessaro.exe", "tessaro.exe.old"}));
    EXPECT_EQ(read(dir.path() / "tessaro.exe.old"), "old program");

    write(dir.path() / "tessaro.exe.old7", "x");
    write(dir.path() / "other.exe.old", "not ours");
    EXPECT_EQ(remove_replaced_programs(program), 0u);
    EXPECT_EQ(names(), (std::vector<std::string>{"other.exe.old", "tessaro.exe"}));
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

TEST_F(UpdateInstall, AFailedMoveRollsBack) {
    std::filesystem::remove(package);
    auto r = install_update_package(package, program);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("cannot put the new program in place: ")) << r.error();
    EXPECT_TRUE(r.error().ends_with("; the old program was kept")) << r.error();
    EXPECT_EQ(read(program), "old program");
    EXPECT_EQ(names(), (std::vector<std::string>{"tessaro.exe"}));
}

TEST_F(UpdateInstall, NoProgramToSetAsideChangesNothing) {
    std::filesystem::remove(program);
    auto r = install_update_package(package, program);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("cannot set the running program aside: ")) << r.error();
    EXPECT_EQ(names(), (std::vector<std::string>{"tessaro.exe.new"}));
}

}  // namespace
}  // namespace tessaro::host
