/*
 * Checks how the executable is found. registry_candidate cleans a registry value into a folder,
 * is_wechat_program_name matches a file name, and find_wechat_exe_in_dir picks a file in one
 * folder. find_wechat_exe combines a path saved in windows.json with folders under both Program
 * Files variables. The fixture points APPDATA and both variables at temporary folders, so each
 * test controls every place that is searched.
 */
#include "runtime/wechat_discovery.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/settings_file.h"
#include "runtime/wechat_program_name.h"
#include "test_env.h"

namespace tessaro::runtime {
namespace {

// ASSERT in a void helper returns only from the helper, so a failed write is reported but the
// calling test keeps running.
void write_file(const fs::Path& path, std::string_view bytes) {
    ASSERT_TRUE(fs::create_directories(path.parent_path()).has_value());
    ASSERT_TRUE(fs::write_all(path, bytes).has_value());
}

// White space, ASCII or Unicode, is trimmed first, then every quote at either end is removed. What
// remains is kept as is, inner spaces and newlines included, and an empty result gives nullopt.
TEST(RegistryCandidate, TrimsWhiteSpaceThenQuotes) {
    struct Case {
        std::string_view value;
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {"C:\\Program Files\\Tencent\\Weixin", "C:\\Program Files\\Tencent\\Weixin"},
        {"  \"C:\\Program Files\\Tencent\\Weixin\"\t\r\n", "C:\\Program Files\\Tencent\\Weixin"},
        {"\"\" C:\\W \"\"", " C:\\W "},   // spaces inside the quotes stay
        {"\xE3\x80\x80" "D:\\WeChat" "\xC2\xA0", "D:\\WeChat"},  // Unicode white space
        {"C:\\a\nD:\\b", "C:\\a\nD:\\b"},  // a multi-string as read
        {"\"\"\"", std::nullopt},
        {" \t ", std::nullopt},
        {"  \"\"  ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(registry_candidate(c.value), c.folder) << c.value;
}

// The file name must equal Weixin.exe or WeChat.exe with only ASCII case ignored. A longer or
// shorter name, a matching folder in the middle of the path, a non-ASCII letter or an empty path
// all fail.
TEST(WeChatProgramName, TenBytesAsciiCaseInsensitive) {
    struct Case {
        std::string_view image_path;
        bool wechat;
    };
    const Case cases[] = {
        {"C:\\App\\WECHAT.EXE", true},
        {"C:\\Program Files\\Tencent\\Weixin\\Weixin.exe", true},
        {"weixin.exe", true},
        {"C:\\App\\Weixin.exe.bak", false},
        {"C:\\App\\WeChat2.exe", false},
        {"C:\\App\\weixinupdate.exe", false},
        {"C:\\Weixin.exe\\other.exe", false},
        {"C:\\App\\Weixin.ex", false},
        {"C:\\App\\We\xC4\xB1xin.exe", false},  // dotless i: not ASCII, not ten bytes
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_wechat_program_name(image_file_name(c.image_path)), c.wechat) << c.image_path;
}

// Weixin.exe wins when both files exist, and a folder named Weixin.exe is passed over for
// WeChat.exe. An empty or missing folder gives nullopt.
TEST(FindWeChatExeInDir, WeixinBeforeWeChatAndOnlyFiles) {
    test::TempDir both, only_wechat, folder_named_weixin, empty;
    write_file(both.path() / "Weixin.exe", "MZ");
    write_file(both.path() / "WeChat.exe", "MZ");
    write_file(only_wechat.path() / "WeChat.exe", "MZ");
    std::filesystem::create_directories(folder_named_weixin.path() / "Weixin.exe");
    write_file(folder_named_weixin.path() / "WeChat.exe", "MZ");

    EXPECT_EQ(find_wechat_exe_in_dir(both.path()), both.path() / "Weixin.exe");
    EXPECT_EQ(find_wechat_exe_in_dir(only_wechat.path()), only_wechat.path() / "WeChat.exe");
    EXPECT_EQ(find_wechat_exe_in_dir(folder_named_weixin.path()), folder_named_weixin.path() / "WeChat.exe");
    EXPECT_EQ(find_wechat_exe_in_dir(empty.path()), std::nullopt);
    EXPECT_EQ(find_wechat_exe_in_dir(empty.path() / "missing"), std::nullopt);
}

// Discovery with windows.json and both Program Files variables under the test's control.
class FindWeChatExe : public ::testing::Test {
protected:
    // Puts a stub file at base/Tencent/folder/program and returns its path.
    fs::Path install(const test::TempDir& base, const char* folder, const char* program) {
        fs::Path path = base.path() / "Tencent" / folder / program;
        write_file(path, "MZ");
        return path;
    }
    // Writes windows.json through settings_text, so the saved path is in the same format the
    // discovery code reads.
    void save_raw(const fs::Path& program) {
        write_file(app_data_.data_dir() / "windows.json", settings_text(Settings{fs::to_utf8(program)}));
    }

    test::ScopedAppData app_data_;
    test::TempDir program_files_, program_files_x86_, elsewhere_;
    // Declared after the temporary folders, so the variables are set only once those folders
    // exist, and they are restored before the folders are removed.
    test::ScopedEnv pf_{"ProgramFiles", program_files_.utf8()};
    test::ScopedEnv pf_x86_{"ProgramFiles(x86)", program_files_x86_.utf8()};
};

// Traced: nothing is found at first, then the x86 Weixin.exe is found, then the ProgramFiles
// WeChat folder beats it, then the ProgramFiles Weixin folder beats that.
TEST_F(FindWeChatExe, ProgramFilesOrder) {
    EXPECT_EQ(find_wechat_exe(), std::nullopt);
    fs::Path x86_weixin = install(program_files_x86_, "Weixin", "Weixin.exe");
    EXPECT_EQ(find_wechat_exe(), x86_weixin);
    fs::Path wechat_folder = install(program_files_, "WeChat", "WeChat.exe");
    EXPECT_EQ(find_wechat_exe(), wechat_folder);  // ProgramFiles before ProgramFiles(x86)
    fs::Path weixin_folder = install(program_files_, "Weixin", "Weixin.exe");
    EXPECT_EQ(find_wechat_exe(), weixin_folder);  // Tencent\Weixin before Tencent\WeChat
}

TEST_F(FindWeChatExe, ProgramFilesCandidatesOnlyForSetVariables) {
    // With ProgramFiles unset, only the two x86 candidates remain, Weixin before WeChat.
    test::ScopedEnv no_pf("ProgramFiles", std::nullopt);
    auto candidates = program_files_candidates();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], program_files_x86_.path() / "Tencent" / "Weixin");
    EXPECT_EQ(candidates[1], program_files_x86_.path() / "Tencent" / "WeChat");
}

// A saved file that exists is used even when a Program Files install exists and even when its name
// would not pass is_wechat_program_name.
TEST_F(FindWeChatExe, SavedFileIsUsedWhateverItsName) {
    install(program_files_, "Weixin", "Weixin.exe");
    fs::Path chosen = elsewhere_.path() / "wx.exe";
    write_file(chosen, "MZ");
    save_raw(chosen);
    EXPECT_EQ(find_wechat_exe(), chosen);
}

TEST_F(FindWeChatExe, SavedPathThatIsGoneOrAFolderIsPassedOverAndKept) {
    fs::Path found = install(program_files_, "Weixin", "Weixin.exe");
    fs::Path gone = elsewhere_.path() / "Weixin.exe";
    save_raw(gone);
    std::string before = fs::read_all(app_data_.data_dir() / "windows.json").value();
    EXPECT_EQ(find_wechat_exe(), found);
    EXPECT_EQ(fs::read_all(app_data_.data_dir() / "windows.json").value(), before);

    std::filesystem::create_directories(gone);
    EXPECT_EQ(find_wechat_exe(), found);
}

}  // namespace
}  // namespace tessaro::runtime
