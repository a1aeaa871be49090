/*
 * Checks that WeChat discovery reads install folders from every row of kWeChatRegistryRows, trims
 * spaces and quotes from them, and tries the rows in table order before Program Files. It also
 * checks that read_registry_text keeps only string-type values. Each test writes values through
 * ScopedRegistryValue objects, so a value lasts as long as its object, and then asks
 * find_wechat_exe or registry_install_folders.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "../unit/test_env.h"
#include "registry_fixture.h"
#include "runtime/wechat_discovery.h"
#include "win/registry.h"

namespace tessaro::runtime {
namespace {

using test::ScopedRegistryValue;

HKEY root_of(const RegistryRow& row) {
    return row.root == RegistryRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

void write_file(const fs::Path& path, std::string_view bytes) {
    ASSERT_TRUE(fs::create_directories(path.parent_path()).has_value());
    ASSERT_TRUE(fs::write_all(path, bytes).has_value());
}

// Discovery with no saved path and empty Program Files folders, so only the registry can answer.
class RegistryDiscovery : public ::testing::Test {
protected:
    // A leftover WeChat entry in the prefix would be found before the folders the tests install.
    void SetUp() override { ASSERT_TRUE(registry_install_folders().empty()) << "the prefix has WeChat entries"; }

    // The value is heap-held so several values can stay set at once; a failed write is reported
    // with its key but does not stop the test.
    std::unique_ptr<ScopedRegistryValue> set_row(const RegistryRow& row, const std::string& text) {
        auto value = std::make_unique<ScopedRegistryValue>(root_of(row), std::string(row.key_path),
                                                           std::string(row.value_name), text);
        EXPECT_TRUE(value->ok()) << row.key_path;
        return value;
    }

    // The two-byte file only has to exist for discovery to accept its folder; passing WeChat.exe
    // checks that this name is found as well.
    fs::Path install(const std::string& folder, const char* program = "Weixin.exe") {
        fs::Path path = installs_.path() / fs::from_utf8(folder) / program;
        write_file(path, "MZ");
        return path;
    }

    test::ScopedAppData app_data_;
    test::TempDir installs_, program_files_;
    test::ScopedEnv pf_{"ProgramFiles", program_files_.utf8()};
    test::ScopedEnv pf_x86_{"ProgramFiles(x86)", std::nullopt};
};

TEST_F(RegistryDiscovery, EveryRowIsReadOnItsOwnAndUnquoted) {
    int number = 1;
    for (const RegistryRow& row : kWeChatRegistryRows) {
        SCOPED_TRACE(number);
        fs::Path program = install("row " + std::to_string(number++));
        // Spaces, quotes and a tab surround the folder. The value ends with each iteration, so
        // each row is tested with no other row set.
        auto value = set_row(row, "  \"" + fs::to_utf8(program.parent_path()) + "\"\t");
        EXPECT_EQ(find_wechat_exe(), program);
    }
}

TEST_F(RegistryDiscovery, QuotesOrWhiteSpaceAloneGiveNoCandidateInAnyRow) {
    std::vector<std::unique_ptr<ScopedRegistryValue>> values;
    // Every row at once holds only quotes, spaces and the escaped byte sequence at the end, which
    // the test name counts as white space; nothing may survive trimming as a folder.
    for (const RegistryRow& row : kWeChatRegistryRows) values.push_back(set_row(row, " \"\" \xE3\x80\x80"));
    EXPECT_TRUE(registry_install_folders().empty());
}

TEST_F(RegistryDiscovery, RowsInTableOrderThenProgramFiles) {
    std::vector<std::unique_ptr<ScopedRegistryValue>> values;
    std::vector<fs::Path> folders;
    int number = 1;
    for (const RegistryRow& row : kWeChatRegistryRows) {
        fs::Path folder = installs_.path() / ("row" + std::to_string(number++));
        folders.push_back(folder);
        values.push_back(set_row(row, fs::to_utf8(folder)));
    }
    // The row folders do not exist, yet all are listed in table order, so this list does not check
    // the disk.
    EXPECT_EQ(registry_install_folders(), folders);

    // Candidates are examined in that order; folders without a program file are passed over.
    fs::Path program_files_wechat = program_files_.path() / "Tencent" / "Weixin" / "Weixin.exe";
    write_file(program_files_wechat, "MZ");
    // No row folder holds a program yet, so the answer falls through to Program Files.
    EXPECT_EQ(find_wechat_exe(), program_files_wechat);
    fs::Path row7 = install("row7", "WeChat.exe");
    // A registry candidate beats Program Files; this relies on the table having at least seven
    // rows.
    EXPECT_EQ(find_wechat_exe(), row7);
    fs::Path row3 = install("row3");
    EXPECT_EQ(find_wechat_exe(), row3);  // a 32-bit install under WOW6432Node, rows 1-2 empty
}

TEST(ReadRegistryText, StringTypesAndNothingElse) {
    const std::string key = "Software\\TessaroTest\\RegistryText";
    ScopedRegistryValue plain(HKEY_CURRENT_USER, key, "plain", "C:\\微信");
    ScopedRegistryValue expand(HKEY_CURRENT_USER, key, "expand", "%ProgramFiles%\\Tencent", REG_EXPAND_SZ);
    ScopedRegistryValue multi(HKEY_CURRENT_USER, key, "multi", std::vector<std::string>{"C:\\a", "D:\\b"});
    DWORD number = 5;
    ScopedRegistryValue dword(HKEY_CURRENT_USER, key, "dword", REG_DWORD,
                              std::vector<BYTE>(reinterpret_cast<BYTE*>(&number), reinterpret_cast<BYTE*>(&number + 1)));
    // Extra NULs at the end, and a lone surrogate in the middle.
    const wchar_t raw[] = {L'C', L':', 0xD800, L'x', 0, 0, 0};
    ScopedRegistryValue odd(HKEY_CURRENT_USER, key, "odd", REG_SZ,
                            std::vector<BYTE>(reinterpret_cast<const BYTE*>(raw), reinterpret_cast<const BYTE*>(raw) + sizeof raw));
    ASSERT_TRUE(plain.ok() && expand.ok() && multi.ok() && dword.ok() && odd.ok());

    auto read = [&](const char* name) { return win::read_registry_text(HKEY_CURRENT_USER, key, name, KEY_READ); };
    EXPECT_EQ(read("plain"), "C:\\微信");
    EXPECT_EQ(read("expand"), "%ProgramFiles%\\Tencent");  // not expanded
    // The strings of a multi-string value are joined with newlines; the closing double NUL adds
    // none.
    EXPECT_EQ(read("multi"), "C:\\a\nD:\\b");
    EXPECT_EQ(read("dword"), std::nullopt);
    // The lone surrogate comes back as the escaped three bytes rather than failing the read, and
    // the extra NULs are cut.
    EXPECT_EQ(read("odd"), "C:\xEF\xBF\xBDx");
    EXPECT_EQ(read("missing"), std::nullopt);
    EXPECT_EQ(win::read_registry_text(HKEY_CURRENT_USER, key + "\\Missing", "plain", KEY_READ), std::nullopt);
    // The older reader keeps working for its callers.
    EXPECT_EQ(win::read_registry_string(HKEY_CURRENT_USER, key, "plain"), "C:\\微信");
}

}  // namespace
}  // namespace tessaro::runtime
