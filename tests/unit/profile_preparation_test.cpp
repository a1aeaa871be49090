/*
 * Tests profile preparation against the in-memory ModelFs, with no real processes and no real
 * disk. The Preparation fixture builds a model home at /home/u holding the known folders and maps
 * each known-folder name to its path relative to that home. Its ProfileHost answers a folder
 * lookup only when a folder really stands there, following links, and records every system command
 * instead of running it. Each test shapes the model, calls prepare_instance_profile, and then
 * checks the recorded command lines, the model's nodes and its change log, so the order in which
 * preparation issues commands is part of what is checked.
 */
#include <gtest/gtest.h>

#include <map>

#include "profile_fs_model.h"
#include "runtime/profile_paths.h"
#include "runtime/profile_preparation.h"
#include "runtime/wechat_config_file.h"
#include "test_env.h"

namespace tessaro::runtime {
namespace {

using test::ModelFs;

constexpr const char* kCmd = "C:\\Windows\\system32\\cmd.exe";
constexpr const char* kAttrib = "C:\\Windows\\system32\\attrib.exe";
constexpr const char* kFallbackName = "51a1fffea11325a1e4104c6b3de47af7.ini";
// 32 bytes long; the stem length the config file chooser looks for in tests below.
const std::string kStem32 = "0123456789abcdef0123456789abcdef";

// Both paths go inside double quotes after "/v:off /c mklink /J", so &, (, ), ^, !, | and > reach
// mklink as plain text; a %, a double quote or a newline in either path makes the call return
// nothing at all.
TEST(JunctionCommand, QuotesBothPathsForCmdAndRefusesWhatCmdWouldChange) {
    auto command = junction_command(
        kCmd, fs::from_utf8("C:\\Users\\Tom&Jerry\\.tessaro\\profiles\\tq1\\AppData\\Roaming\\Microsoft\\Windows\\Network Shortcuts"),
        fs::from_utf8("C:\\Users\\Tom&Jerry\\AppData\\Roaming\\Microsoft\\Windows\\Network Shortcuts"));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->program, kCmd);
    EXPECT_EQ(command->command_line,
              "C:\\Windows\\system32\\cmd.exe /v:off /c mklink /J "
              "\"C:\\Users\\Tom&Jerry\\.tessaro\\profiles\\tq1\\AppData\\Roaming\\Microsoft\\Windows\\Network Shortcuts\" "
              "\"C:\\Users\\Tom&Jerry\\AppData\\Roaming\\Microsoft\\Windows\\Network Shortcuts\"");
    // A program path holding a space is quoted itself; kCmd, which has none, stays bare.
    EXPECT_EQ(junction_command("C:\\Program Files\\cmd.exe", fs::from_utf8("a(1)^!"), fs::from_utf8("b|c>d"))->command_line,
              "\"C:\\Program Files\\cmd.exe\" /v:off /c mklink /J \"a(1)^!\" \"b|c>d\"");
    for (const char* bad : {"C:\\Users\\100%PATH%", "C:\\x\"y", "C:\\x\ny"}) {
        EXPECT_FALSE(junction_command(kCmd, fs::from_utf8(bad), fs::from_utf8("C:\\t"))) << bad;
        EXPECT_FALSE(junction_command(kCmd, fs::from_utf8("C:\\l"), fs::from_utf8(bad))) << bad;
    }
}

TEST(HideCommand, UsesTheStandardArgumentQuoting) {
    // The path with a space is quoted as one argument after "+h".
    EXPECT_EQ(hide_command(kAttrib, fs::from_utf8("C:\\Users\\Tom Lee\\.tessaro")).command_line,
              "C:\\Windows\\system32\\attrib.exe +h \"C:\\Users\\Tom Lee\\.tessaro\"");
}

// Only a name whose stem is exactly 32 bytes and whose extension is ini in any case is taken: a
// 31-byte stem, a 33-byte stem, no extension, another extension or a bare ".ini" all fall back, as
// do a missing folder and no folder given.
TEST(ConfigFileName, IsAnIniNameWithA32ByteStemFromTheUsersFolder) {
    struct Case {
        std::vector<std::string> real_entries;
        std::string expected;
    };
    const Case cases[] = {
        {{"a.ini", kStem32 + ".ini"}, kStem32 + ".ini"},
        {{kStem32 + ".INI"}, kStem32 + ".INI"},
        {{kStem32 + ".txt", kStem32.substr(1) + ".ini", kStem32 + "0.ini", kStem32, ".ini"}, kFallbackName},
        {{"." + kStem32.substr(1) + ".ini"}, "." + kStem32.substr(1) + ".ini"},  // a leading dot is part of the stem
        {{}, kFallbackName},
    };
    for (const auto& c : cases) {
        // A fresh model per case, so one case's entries never leak into the next.
        ModelFs files;
        files.folder("/real/config");
        for (const auto& name : c.real_entries) files.file("/real/config/" + name);
        EXPECT_EQ(choose_config_file_name(files, fs::Path("/real/config")), c.expected);
    }
    ModelFs none;
    EXPECT_EQ(choose_config_file_name(none, fs::Path("/real/config")), kFallbackName);
    EXPECT_EQ(choose_config_file_name(none, std::nullopt), kFallbackName);
    EXPECT_TRUE(has_ini_extension("settings.INI"));
    EXPECT_FALSE(has_ini_extension(".ini"));
    EXPECT_FALSE(has_ini_extension("ini"));
}

// The user's home in the model: known folders exist, the helper programs are only recorded.
class Preparation : public ::testing::Test {
protected:
    // known holds each known folder's path relative to the home with backslashes, the same way the
    // runtime's tables write them, and join_relative splits them.
    Preparation() {
        for (const char* name : {"Desktop", "Downloads", "Pictures", "Videos", "Music", "AppData/Roaming"})
            files.folder(std::string(kHome) + "/" + name);
        for (const char* name : {"Recent", "Network Shortcuts"})
            files.folder(std::string(kHome) + "/AppData/Roaming/Microsoft/Windows/" + name);
        known = {{"Desktop", "Desktop"},
                 {"Downloads", "Downloads"},
                 {"Pictures", "Pictures"},
                 {"Videos", "Videos"},
                 {"Music", "Music"},
                 {"Recent", "AppData\\Roaming\\Microsoft\\Windows\\Recent"},
                 {"NetHood", "AppData\\Roaming\\Microsoft\\Windows\\Network Shortcuts"},
                 {"RoamingAppData", "AppData\\Roaming"}};
    }
    // Built on each call, so the lookup reads files and known as they stand when a test runs
    // preparation.
    ProfileHost host() {
        return ProfileHost{files,
                           [this](const KnownFolder& folder) -> std::optional<fs::Path> {
                               auto it = known.find(std::string(folder.name));
                               if (it == known.end()) return std::nullopt;
                               fs::Path path = join_relative(home(), it->second);
                               auto attrs = files.attributes_followed(path);
                               // A lookup fails when nothing, or something other than a folder,
                               // stands at the path after links are followed; erasing a known
                               // folder from the model is how a test makes it missing.
                               if (!attrs || !attrs->directory) return std::nullopt;
                               return path;
                           },
                           [this](const SystemCommand& command) { commands.push_back(command); },
                           kCmd,
                           kAttrib};
    }
    static fs::Path home() { return fs::from_utf8(kHome); }
    static fs::Path profile() { return *instance_profile_dir("tq1"); }
    // Rebuilds mklink's expected line with kCmd unquoted, since that path holds no space.
    static std::string link_line(const fs::Path& link, const fs::Path& target) {
        return std::string(kCmd) + " /v:off /c mklink /J \"" + fs::to_utf8(link) + "\" \"" + fs::to_utf8(target) + "\"";
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& command : commands) out.push_back(command.command_line);
        return out;
    }
    fs::Path config_dir() const { return profile() / "AppData" / "Roaming" / "Tencent" / "xwechat" / "config"; }

    static constexpr const char* kHome = "/home/u";
    // With USERPROFILE at /home/u, instance_profile_dir("tq1") gives
    // /home/u/.tessaro/profiles/tq1, which profile() dereferences.
    test::ScopedEnv home_env{"USERPROFILE", kHome};
    test::ScopedEnv appdata_env{"APPDATA", std::string(kHome) + "/AppData/Roaming"};
    ModelFs files;
    std::map<std::string, std::string> known;
    std::vector<SystemCommand> commands;
};

// The commands must come in this exact order: one mklink per junction row, then the update link,
// then attrib hiding the .tessaro root.
TEST_F(Preparation, AFreshProfileGetsFoldersConfigurationLinksAndAHiddenRoot) {
    ASSERT_TRUE(prepare_instance_profile(profile(), host()));

    for (const char* folder : {"AppData/Roaming", "AppData/Local", "Documents"})
        EXPECT_TRUE(files.attributes(profile() / fs::Path(folder))->directory) << folder;
    // key() turns the fs::Path into the model's "/"-separated key, so the lookup matches however
    // the path was built.
    auto ini = files.nodes.find(ModelFs::key(config_dir() / kFallbackName));
    ASSERT_NE(ini, files.nodes.end());
    // With no file in the user's config folder, the profile's file gets the fallback name.
    EXPECT_EQ(ini->second.content, "Appdata:Tencent\\xwechat");

    std::vector<std::string> expected;
    for (const auto& row : kJunctionRows) {
        expected.push_back(link_line(join_relative(profile(), row.link_path),
                                     join_relative(home(), known.at(std::string(row.target.name)))));
        // The link's parent folder is made before cmd runs.
        EXPECT_TRUE(files.attributes(join_relative(profile(), row.link_path).parent_path())) << row.link_path;
    }
    expected.push_back(link_line(join_relative(profile(), kUpdateLinkPath),
                                 join_relative(home() / "AppData" / "Roaming", kUpdateTargetPath)));
    expected.push_back(std::string(kAttrib) + " +h " + fs::to_utf8(home() / ".tessaro"));
    EXPECT_EQ(lines(), expected);
    // The update link's target inside the user's roaming folder is created before mklink is asked
    // to point at it.
    EXPECT_TRUE(files.attributes(join_relative(home() / "AppData" / "Roaming", kUpdateTargetPath))->directory);
    for (const auto& command : commands) EXPECT_TRUE(command.program == kCmd || command.program == kAttrib);
}

// Everything already exists: a link at each row (all pointing to Desktop, as targets are not
// compared), an .INI of any valid name, the folders, and a hidden root.
TEST_F(Preparation, APreparedProfileCostsNoProcessAndNoWrite) {
    for (const auto& row : kJunctionRows) files.link(fs::to_utf8(join_relative(profile(), row.link_path)), "/home/u/Desktop");
    files.link(fs::to_utf8(join_relative(profile(), kUpdateLinkPath)), "/home/u/AppData/Roaming/Tencent/xwechat/update");
    files.folder("/home/u/AppData/Roaming/Tencent/xwechat/update");
    files.file(fs::to_utf8(config_dir() / "settings.INI"), "whatever");
    files.folder(fs::to_utf8(profile() / "AppData" / "Local"));
    files.folder(fs::to_utf8(profile() / "Documents"));
    files.nodes.at("/home/u/.tessaro").hidden = true;
    // Cleared after set-up, so only changes made by preparation itself count.
    files.changes.clear();

    ASSERT_TRUE(prepare_instance_profile(profile(), host()));

    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(files.changes.empty());
}

TEST_F(Preparation, ExistingPathsAndMissingKnownFoldersSkipTheirRowOnly) {
    files.folder(fs::to_utf8(profile() / "Desktop"));                  // an ordinary folder stays one
    files.link(fs::to_utf8(profile() / "Pictures"), "/home/u/gone");   // a link whose target went away stays
    files.file(fs::to_utf8(profile() / "Videos"));
    // With Music gone, the host's lookup fails and its row is skipped.
    files.nodes.erase("/home/u/Music");

    ASSERT_TRUE(prepare_instance_profile(profile(), host()));

    auto all = lines();
    // True when any recorded command line holds the link path in quotes, as mklink's first
    // argument is written.
    auto made = [&](const char* link) {
        std::string needle = "\"" + fs::to_utf8(profile() / link) + "\"";
        return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(needle) != std::string::npos; });
    };
    EXPECT_FALSE(made("Desktop"));
    EXPECT_FALSE(made("Pictures"));
    EXPECT_FALSE(made("Videos"));
    EXPECT_FALSE(made("Music"));
    EXPECT_TRUE(made("Downloads"));
    EXPECT_EQ(all.size(), 5u);  // Downloads, Recent, Network Shortcuts, update, attrib
}

TEST_F(Preparation, UsesTheNameOfTheUsersOwnConfigurationFile) {
    // a.ini does not fit the 32-byte stem rule, so the stem32 file is the one whose name is
    // copied.
    files.file("/home/u/AppData/Roaming/Tencent/xwechat/config/a.ini");
    files.file("/home/u/AppData/Roaming/Tencent/xwechat/config/" + kStem32 + ".ini", "the user's own");
    ASSERT_TRUE(prepare_instance_profile(profile(), host()));
    EXPECT_EQ(files.nodes.at(ModelFs::key(config_dir() / (kStem32 + ".ini"))).content, "Appdata:Tencent\\xwechat");
    // The user's own file keeps its content; only the profile's copy is written.
    EXPECT_EQ(files.nodes.at("/home/u/AppData/Roaming/Tencent/xwechat/config/" + kStem32 + ".ini").content,
              "the user's own");
}

// The profile's update path starts as an ordinary folder holding old data and a link to Desktop.
TEST_F(Preparation, APlainUpdateFolderIsReplacedByALinkWithoutEnteringLinksInIt) {
    fs::Path update = join_relative(profile(), kUpdateLinkPath);
    files.file(fs::to_utf8(update / "old" / "update.data"), "old");
    files.file("/home/u/Desktop/report.docx", "mine");
    files.link(fs::to_utf8(update / "desk"), "/home/u/Desktop");

    ASSERT_TRUE(prepare_instance_profile(profile(), host()));

    EXPECT_FALSE(files.has(fs::to_utf8(update)));
    // report.docx is untouched, so the link named desk was removed as a link rather than emptied.
    EXPECT_EQ(files.nodes.at("/home/u/Desktop/report.docx").content, "mine");
    auto all = lines();
    EXPECT_NE(std::find(all.begin(), all.end(),
                        link_line(update, join_relative(home() / "AppData" / "Roaming", kUpdateTargetPath))),
              all.end());
}

TEST_F(Preparation, AnUpdatePathThatCannotBeReplacedIsLeftAlone) {
    fs::Path update = join_relative(profile(), kUpdateLinkPath);
    std::string update_link = "\"" + fs::to_utf8(update) + "\"";
    auto links_update = [&] {
        auto all = lines();
        return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(update_link) != std::string::npos; });
    };
    // A file where the update link belongs is left alone, content included, and no mklink is
    // issued for it.
    files.file(fs::to_utf8(update), "a file, not a folder");
    ASSERT_TRUE(prepare_instance_profile(profile(), host()));
    EXPECT_EQ(files.nodes.at(ModelFs::key(update)).content, "a file, not a folder");
    EXPECT_FALSE(links_update());

    commands.clear();
    files.nodes.erase(ModelFs::key(update));
    // Erasing Tencent and everything below it also takes away the real update folder the junction
    // would lead to.
    for (const auto& [name, node] : files.subtree("/home/u/AppData/Roaming/Tencent")) files.nodes.erase(name);
    files.uncreatable.insert("/home/u/AppData/Roaming/Tencent");  // the real update folder cannot be made
    // Preparation still succeeds even though the update link cannot be made.
    ASSERT_TRUE(prepare_instance_profile(profile(), host()));
    EXPECT_FALSE(links_update());
    EXPECT_EQ(lines().size(), 8u);  // the seven rows and attrib go on
}

// The update folder is emptied only when it is the profile's own: never through a link on its way, and
// never when it is, or holds, the real update folder the junction would lead to.
TEST_F(Preparation, NeverEmptiesTheUsersOwnUpdateFolder) {
    const std::string real_update = "/home/u/AppData/Roaming/Tencent/xwechat/update";
    struct Case {
        const char* link;    // made by the user, inside the profile
        const char* target;
    };
    const Case cases[] = {
        {"AppData/Roaming/Tencent", "/home/u/AppData/Roaming/Tencent"},
        {"AppData", "/home/u/AppData"},
        {"AppData/Roaming/Tencent/xwechat", "/home/u/AppData/Roaming/Tencent/xwechat"},
    };
    // A snapshot of the fixture's model, so each case starts from the same home.
    const auto base = files.nodes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        files.nodes = base;
        files.changes.clear();
        files.file(real_update + "/update.data", "the user's update");
        // files.link also creates the link's parent folders inside the profile.
        files.link(fs::to_utf8(profile()) + "/" + c.link, c.target);
        ASSERT_TRUE(prepare_instance_profile(profile(), host()));
        EXPECT_EQ(files.nodes.at(real_update + "/update.data").content, "the user's update");
        // No entry in the change log may be a removal, since the profile's update path leads
        // through this link to real_update.
        for (const auto& change : files.changes) EXPECT_EQ(change.find("remove"), std::string::npos) << change;
    }

    // The profile folder itself leads to the user's home: its update folder is the real one.
    files.nodes = base;
    files.file(real_update + "/update.data", "the user's update");
    // With the profile itself a link to the home, its update path resolves to real_update
    // directly.
    files.link(fs::to_utf8(profile()), "/home/u");
    ASSERT_TRUE(prepare_instance_profile(profile(), host()));
    EXPECT_EQ(files.nodes.at(real_update + "/update.data").content, "the user's update");
}

TEST_F(Preparation, FailingToCreateAppDataEndsTheLaunchWithTheSystemsReason) {
    files.uncreatable.insert("/home/u/.tessaro/profiles/tq1/AppData");
    // AppData inside the profile cannot be created, so preparation stops there.
    auto result = prepare_instance_profile(profile(), host());
    ASSERT_FALSE(result);
    // The error is the fixed message followed by the system's description of error 5.
    EXPECT_EQ(result.error(), "创建分身的微信目录失败：" + describe(SysError{5}));
    // No command is recorded, so the failure ends preparation before any mklink or attrib.
    EXPECT_TRUE(commands.empty());
}

TEST_F(Preparation, TheRootIsNotHiddenAgainNorWithoutAHome) {
    files.folder("/home/u/.tessaro");
    files.nodes.at("/home/u/.tessaro").hidden = true;
    ASSERT_TRUE(prepare_instance_profile(profile(), host()));
    // The root is already hidden, so the last command is not attrib.
    EXPECT_EQ(lines().back().find(kAttrib), std::string::npos);

    commands.clear();
    // Taken before USERPROFILE is unset, because profile() dereferences instance_profile_dir,
    // which gives nothing without a home.
    fs::Path kept = profile();
    test::ScopedEnv no_home("USERPROFILE", std::nullopt);
    // The root is visible again, yet with no home no attrib is issued at all.
    files.nodes.at("/home/u/.tessaro").hidden = false;
    ASSERT_TRUE(prepare_instance_profile(kept, host()));
    for (const auto& line : lines()) EXPECT_EQ(line.find(kAttrib), std::string::npos);
}

}  // namespace
}  // namespace tessaro::runtime
