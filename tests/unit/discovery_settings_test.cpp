/*
 * Checks the settings text format and the functions that save and read the chosen program path.
 * settings_text and parse_settings are tested as a pair on exact bytes, and parse_settings alone
 * on a table of accepted and refused inputs. save_wechat_path trims and normalises the typed path
 * and checks its last name before it checks the file. Only a valid path gets as far as
 * windows.json in the data folder, and a refused path leaves that folder uncreated.
 * read_saved_wechat_path reads the file back and yields nothing on any failure.
 */
#include "runtime/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_env.h"

namespace tessaro::runtime {
namespace {

// Expected messages, compared byte for byte: the first for any path whose last component is not an
// accepted program name, the second for an accepted name with no regular file behind it.
constexpr std::string_view kNotWeChatProgram = "选的不是微信主程序，请选微信安装目录里的 Weixin.exe";
constexpr std::string_view kFileMissing = "这个文件不存在，请重新选择";

std::string read_file(const fs::Path& path) { return fs::read_all(path).value(); }
// Creates the parent folders first, so a file can be placed in a data folder that does not exist
// yet; an ASSERT failing here leaves only this helper, and the calling test goes on.
void write_file(const fs::Path& path, std::string_view bytes) {
    ASSERT_TRUE(fs::create_directories(path.parent_path()).has_value());
    ASSERT_TRUE(fs::write_all(path, bytes).has_value());
}

TEST(SettingsFormat, WritesTheExactPrettyForm) {
    struct Case {
        std::optional<std::string> path;
        std::string bytes;
    };
    const Case cases[] = {
        {"C:\\Program Files\\Tencent\\Weixin\\Weixin.exe",
         "{\n  \"wechat_path\": \"C:\\\\Program Files\\\\Tencent\\\\Weixin\\\\Weixin.exe\"\n}"},
        {"D:\\微信\\a\"b\x01\t\n/Weixin.exe", "{\n  \"wechat_path\": \"D:\\\\微信\\\\a\\\"b\\u0001\\t\\n/Weixin.exe\"\n}"},
        {std::nullopt, "{\n  \"wechat_path\": null\n}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settings_text(Settings{c.path}), c.bytes);
        // Parsing the written bytes must give the same Settings back, so the writer only produces
        // what the reader accepts.
        EXPECT_EQ(parse_settings(c.bytes), Settings{c.path});
    }
}

// Surrounding white space and unknown members are accepted, and a null or absent wechat_path both
// give empty Settings. A repeated wechat_path is refused even with another member between them,
// while repeats inside other members' values are not checked.
TEST(SettingsFormat, ReadingRules) {
    struct Case {
        std::string_view text;
        std::optional<Settings> settings;
    };
    const Case cases[] = {
        {" \r\n\t{\"wechat_path\":\"C:\\\\W\\\\Weixin.exe\",\"other\":[1,{}]}\n ", Settings{"C:\\W\\Weixin.exe"}},
        {"{\"wechat_path\":null}", Settings{}},
        {"{}", Settings{}},
        {"\xEF\xBB\xBF{\"wechat_path\":\"C:\\\\Weixin.exe\"}", std::nullopt},  // byte-order mark
        {"{\"wechat_path\":\"a\",\"wechat_path\":\"b\"}", std::nullopt},
        {"{\"wechat_path\":\"a\",\"x\":1,\"wechat_path\":null}", std::nullopt},
        // Other members are ignored, and so are their repeats and whatever they hold.
        {"{\"x\":1,\"wechat_path\":\"a\",\"x\":2}", Settings{"a"}},
        {"{\"x\":{\"k\":1,\"k\":2,\"wechat_path\":1,\"wechat_path\":2},\"wechat_path\":\"a\"}", Settings{"a"}},
        {"{\"x\":{\"k\":1,\"k\":}}", std::nullopt},  // still JSON throughout
        {"{\"wechat_path\":1}", std::nullopt},
        {"{\"wechat_path\":\"a\"} x", std::nullopt},
        {"{\"wechat_path\":\"\xFF\"}", std::nullopt},  // not UTF-8
        {"[]", std::nullopt},
        {"", std::nullopt},
    };
    // Streaming the text makes a failing case name its input.
    for (const Case& c : cases) EXPECT_EQ(parse_settings(c.text), c.settings) << c.text;
}

// settings_file names windows.json in the fixture's data folder. make_file writes a two-byte file,
// so the name denotes an existing regular file. at only builds the UTF-8 text of a path under the
// install folder and creates nothing.
class SaveWeChatPath : public ::testing::Test {
protected:
    fs::Path settings_file() const { return app_data_.data_dir() / "windows.json"; }
    fs::Path make_file(const std::string& name) {
        fs::Path path = install_.path() / fs::from_utf8(name);
        write_file(path, "MZ");
        return path;
    }
    std::string at(const std::string& name) const { return fs::to_utf8(install_.path() / fs::from_utf8(name)); }

    test::ScopedAppData app_data_;
    test::TempDir install_;
};

// The typed text is padded with space, tab, U+3000 (bytes E3 80 80) and a newline; all are
// trimmed, the upper-case name is accepted, and the saved text keeps the case as typed.
TEST_F(SaveWeChatPath, SavesTheTrimmedPathAsTypedWhateverTheNameCase) {
    make_file("WECHAT.EXE");
    std::string path = at("WECHAT.EXE");
    ASSERT_TRUE(save_wechat_path(" \t" + path + "\xE3\x80\x80\n").has_value());
    EXPECT_EQ(read_file(settings_file()), settings_text(Settings{path}));
    EXPECT_EQ(read_saved_wechat_path(), path);
}

// The separator follows the platform so that '.' and '..' are read as path components.
TEST_F(SaveWeChatPath, StoresTheNormalisedFullPath) {
#ifdef _WIN32
    const std::string sep = "\\";
#else
    const std::string sep = "/";
#endif
    make_file("Weixin.exe");
    std::filesystem::create_directories(install_.path() / "sub");
    // Three spellings of one file: a trailing '.', a detour through sub and back with '..', and a
    // trailing '.' plus separator; each must be saved as the plain full path.
    for (const std::string& typed : {at("Weixin.exe") + sep + ".", at("sub") + sep + ".." + sep + "Weixin.exe",
                                     at("Weixin.exe") + sep + "." + sep}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(save_wechat_path(typed).has_value());
        EXPECT_EQ(read_saved_wechat_path(), at("Weixin.exe"));
    }
}

// wx2.exe shows the name check runs first, since a missing file with a wrong name still gets the
// name message. After '..' the last name is nowhere, so that case fails on the name. After '.' and
// a separator the last name is still Weixin.exe, so that case reaches the file check.
TEST_F(SaveWeChatPath, ChecksTheNameBeforeTheFileAndTouchesNothingOnFailure) {
    make_file("wx.exe");
    make_file("Weixin.exe.bak");
    std::filesystem::create_directories(install_.path() / "folder" / "Weixin.exe");
    struct Case {
        std::string path;
        std::string_view error;
    };
    const Case cases[] = {
        {at("wx.exe"), kNotWeChatProgram},          // exists, wrong name
        {at("wx2.exe"), kNotWeChatProgram},         // missing, wrong name
        {at("Weixin.exe.bak"), kNotWeChatProgram},
        {at("WeChat2.exe"), kNotWeChatProgram},
        {"", kNotWeChatProgram},
        {"   ", kNotWeChatProgram},
        {"C:", kNotWeChatProgram},
        {"1:Weixin.exe", kNotWeChatProgram},        // "1:" is no drive
        {"C:\\nowhere\\Weixin.exe\\..", kNotWeChatProgram},
        {"C:\\nowhere\\Weixin.exe\\.\\", kFileMissing},  // a trailing "." is no component
        {at("Weixin.exe"), kFileMissing},           // right name, no file
        {at("folder/Weixin.exe"), kFileMissing},    // a folder of that name
    };
    for (const Case& c : cases) {
        auto saved = save_wechat_path(c.path);
        ASSERT_FALSE(saved.has_value()) << c.path;
        EXPECT_EQ(saved.error(), c.error) << c.path;
    }
    // None of the refusals may create the data folder.
    EXPECT_FALSE(fs::has_metadata(app_data_.data_dir()));
}

// Only wechat_path survives a save: the file is rewritten from Settings, so the theme member that
// was on disk is dropped.
TEST_F(SaveWeChatPath, ExtraMembersAreLostOnTheNextSave) {
    write_file(settings_file(), "{\"wechat_path\":\"old\",\"theme\":\"dark\"}");
    make_file("Weixin.exe");
    ASSERT_TRUE(save_wechat_path(at("Weixin.exe")).has_value());
    EXPECT_EQ(read_file(settings_file()), settings_text(Settings{at("Weixin.exe")}));
}

// Each step's failure has its own message: no APPDATA, then a data folder that cannot be created,
// then a windows.json that cannot be written.
TEST_F(SaveWeChatPath, DataFolderErrorsInTheOrderOfTheSteps) {
    make_file("Weixin.exe");
    std::string path = at("Weixin.exe");
    {
        // APPDATA is removed only for this block.
        test::ScopedEnv no_app_data("APPDATA", std::nullopt);
        auto saved = save_wechat_path(path);
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error(), "找不到应用数据目录");
    }
    // A file where the data folder should be.
    write_file(app_data_.data_dir(), "");
    // With a plain file at the data folder's path, creating the folder fails; the message starts
    // with its fixed prefix and ends with ')'.
    auto blocked = save_wechat_path(path);
    ASSERT_FALSE(blocked.has_value());
    EXPECT_TRUE(blocked.error().starts_with("创建数据目录失败：")) << blocked.error();
    EXPECT_TRUE(blocked.error().ends_with(")")) << blocked.error();

    // A folder where windows.json should be.
    ASSERT_TRUE(fs::remove_file(app_data_.data_dir()).has_value());
    // A folder named windows.json lets the data folder exist but makes writing the settings file
    // fail.
    std::filesystem::create_directories(settings_file());
    auto unwritable = save_wechat_path(path);
    ASSERT_FALSE(unwritable.has_value());
    EXPECT_TRUE(unwritable.error().starts_with("保存设置失败：")) << unwritable.error();
}

// A missing file and a file starting with a UTF-8 byte-order mark both read as nothing, and a
// plain file yields its path. Without APPDATA, both the saved path and the settings file location
// are nothing.
TEST(ReadSavedWeChatPath, NothingWhenMissingUnreadableOrWithoutAppData) {
    test::ScopedAppData app_data;
    EXPECT_EQ(read_saved_wechat_path(), std::nullopt);
    write_file(app_data.data_dir() / "windows.json", "\xEF\xBB\xBF{\"wechat_path\":\"C:\\\\Weixin.exe\"}");
    EXPECT_EQ(read_saved_wechat_path(), std::nullopt);
    write_file(app_data.data_dir() / "windows.json", "{\"wechat_path\":\"C:\\\\Weixin.exe\"}");
    EXPECT_EQ(read_saved_wechat_path(), "C:\\Weixin.exe");
    test::ScopedEnv no_app_data("APPDATA", std::nullopt);
    EXPECT_EQ(read_saved_wechat_path(), std::nullopt);
    EXPECT_EQ(settings_file_path(), std::nullopt);
}

}  // namespace
}  // namespace tessaro::runtime
