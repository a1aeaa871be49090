/*
 * Checks how version folders beside the program are recognised and ranked. parse_version_dir
 * accepts three or more dot-separated decimal pieces, each fitting 32 bits, allowing one leading
 * '+' and leading zeros, and it keeps the name as given. next_version_dir picks the greatest such
 * directory entry, comparing number lists first and then name bytes. list_version_dirs filters a
 * listing in its own order. detect_wechat_version lists the program's folder and returns the
 * greatest version folder's name.
 */
#include "runtime/version_dirs.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "test_env.h"

namespace tessaro::runtime {
namespace {

TEST(VersionDirs, FolderNamesThatNameAVersion) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint32_t>> numbers;
    };
    const Case cases[] = {
        {"4.0.3.17", std::vector<std::uint32_t>{4, 0, 3, 17}},
        {"4.0.03", std::vector<std::uint32_t>{4, 0, 3}},
        {"+1.+2.3", std::vector<std::uint32_t>{1, 2, 3}},
        {"4294967295.0.0", std::vector<std::uint32_t>{4294967295u, 0, 0}},
        {"4.0", std::nullopt},                 // two pieces
        {"4..5", std::nullopt},                // an empty piece
        {"4.0.5.", std::nullopt},              // an empty last piece
        {"4.0.5.13.bak", std::nullopt},        // a piece that is not a number
        {"4294967296.0.0", std::nullopt},      // past 32 bits
        {"++1.2.3", std::nullopt},             // only one plus sign
        {"-1.2.3", std::nullopt},
        {" 1.2.3", std::nullopt},
        {"1.2.3 ", std::nullopt},
        {"\xEF\xBC\x91.2.3", std::nullopt},    // a full-width digit
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // folder_name must be the input text unchanged, so '4.0.03' keeps its zero while its
        // numbers read 4, 0, 3.
        auto dir = parse_version_dir(c.name);
        ASSERT_EQ(dir.has_value(), c.numbers.has_value());
        if (dir) {
            EXPECT_EQ(dir->numbers, *c.numbers);
            EXPECT_EQ(dir->folder_name, c.name);
        }
    }
}

TEST(VersionDirs, GreatestByNumbersThenByName) {
    struct Case {
        std::vector<FolderEntry> listing;
        std::optional<std::string> greatest;
    };
    // Marks every name as a directory through the second FolderEntry field.
    auto folders = [](std::initializer_list<const char*> names) {
        std::vector<FolderEntry> entries;
        for (const char* name : names) entries.push_back({name, true});
        return entries;
    };
    const Case cases[] = {
        {folders({"9.9.9", "10.0.0"}), "10.0.0"},      // numbers, not text order
        {folders({"4.0.3.1", "4.0.3"}), "4.0.3.1"},    // a prefix is the smaller
        {folders({"4.0.3", "4.0.03"}), "4.0.3"},       // equal numbers: the bytes of the name
        {folders({"4.0.03", "4.0.3"}), "4.0.3"},
        {folders({"4.0", "4..5", "4.0.5.13.bak", "update"}), std::nullopt},
        {{{"99.0.0", false}, {"1.0.0", true}}, "1.0.0"},  // plain files never count
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto greatest = next_version_dir(c.listing);
        std::optional<std::string> name;
        if (greatest) name = greatest->folder_name;
        // Cases have no names, so a failure reports the first listing entry instead.
        EXPECT_EQ(name, c.greatest) << "first entry: " << (c.listing.empty() ? "" : c.listing.front().name);
    }
}

TEST(VersionDirs, ListKeepsListingOrderAndOnlyVersionFolders) {
    // 'x' is no version and '4.0.0' is a plain file, so two entries remain, with 3.9.12 still
    // ahead of the smaller 1.0.0.
    std::vector<FolderEntry> listing{{"3.9.12", true}, {"x", true}, {"4.0.0", false}, {"1.0.0", true}};
    auto dirs = list_version_dirs(listing);
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(dirs[0].folder_name, "3.9.12");
    EXPECT_EQ(dirs[1].folder_name, "1.0.0");
}

void touch(const fs::Path& path) { ASSERT_TRUE(fs::write_all(path, "x").has_value()); }

TEST(DetectWeChatVersion, ReadsTheFolderBesideTheProgram) {
    test::TempDir install;
    touch(install.path() / "Weixin.exe");
    std::filesystem::create_directories(install.path() / "4.0.3.22");
    std::filesystem::create_directories(install.path() / "10.0.0");
    std::filesystem::create_directories(install.path() / "4.0");
    touch(install.path() / "99.0.0");
    EXPECT_EQ(detect_wechat_version(install.path() / "Weixin.exe"), "10.0.0");
    // The program file itself need not exist; only its folder is listed.
    EXPECT_EQ(detect_wechat_version(install.path() / "WeChat.exe"), "10.0.0");
}

// Covers a folder with no version folders, a folder that does not exist, and a bare file name
// whose parent path is empty.
TEST(DetectWeChatVersion, NothingWithoutAListableFolderOrAVersionFolder) {
    test::TempDir install;
    touch(install.path() / "Weixin.exe");
    EXPECT_EQ(detect_wechat_version(install.path() / "Weixin.exe"), std::nullopt);
    EXPECT_EQ(detect_wechat_version(install.path() / "gone" / "Weixin.exe"), std::nullopt);
    EXPECT_EQ(detect_wechat_version(fs::Path("Weixin.exe")), std::nullopt);
}

}  // namespace
}  // namespace tessaro::runtime
