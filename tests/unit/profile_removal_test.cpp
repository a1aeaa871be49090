#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#ifdef _WIN32
#include <windows.h>
#endif

#include "profile_fs_model.h"
#include "test_env.h"
#include "runtime/profile_paths.h"
#include "runtime/profile_removal.h"

namespace tessaro::runtime {
namespace {

using test::ModelFs;
using namespace std::chrono_literals;

constexpr const char* kProfile = "/home/u/.tessaro/profiles/tq1";
constexpr const char* kSibling = "/home/u/.tessaro/profiles/tq2";

// A profile with WeChat-like data, a sibling profile and the user's real folders outside.
struct Scene {
    Scene() {
        files.file(std::string(kProfile) + "/AppData/Roaming/Tencent/xwechat/login/wxid_a/key.db");
        files.file(std::string(kProfile) + "/AppData/Local/cache.bin");
        files.folder(std::string(kProfile) + "/Documents");
        files.file(std::string(kSibling) + "/AppData/Roaming/chat.db");
        files.file("/outside/Desktop/report.docx");
        files.file("/outside/Desktop/photos/cat.png");
        files.file("/outside/update/update.data");
    }

    bool remove(int tries) {
        outside_before = outside();
        return remove_profile_dir(files, kProfile, tries, [this](std::chrono::milliseconds pause) {
            sleeps.push_back(pause);
        });
    }
    std::map<std::string, ModelFs::Node> outside() const {
        auto all = files.subtree("/outside");
        all.merge(files.subtree(kSibling));
        return all;
    }
    // The proof that matters: nothing outside the profile was changed, by path or through a link.
    void expect_outside_untouched() const {
        for (const auto& change : files.changes) {
            std::string touched = change.substr(change.find(' ') + 1);
            EXPECT_TRUE(touched == kProfile || touched.rfind(std::string(kProfile) + "/", 0) == 0) << change;
        }
        auto after = outside();
        ASSERT_EQ(after.size(), outside_before.size());
        for (const auto& [name, node] : outside_before) {
            ASSERT_TRUE(after.count(name)) << name;
            EXPECT_EQ(after.at(name).content, node.content) << name;
        }
    }

    ModelFs files;
    std::vector<std::chrono::milliseconds> sleeps;
    std::map<std::string, ModelFs::Node> outside_before;
};

class ProfileRemoval : public ::testing::Test, protected Scene {};

TEST_F(ProfileRemoval, LinksAnywhereInTheProfileAreRemovedAsLinksOnly) {
    struct Case {
        const char* where;  // inside the profile
        const char* target;
        bool folder_link;
    };
    const Case cases[] = {
        {"Desktop", "/outside/Desktop", true},                                          // a row of the table
        {"AppData/Roaming/Microsoft/Windows/Network Shortcuts", "/outside/Desktop", true},
        {"AppData/Roaming/Tencent/xwechat/update", "/outside/update", true},            // the update link
        {"AppData/Local/deep/er/photos", "/outside/Desktop/photos", true},              // met only by the tree walk
        {"notes.txt", "/outside/Desktop/report.docx", false},                           // a link to a file
        {"AppData/Local/all-profiles", "/home/u/.tessaro/profiles", true},              // leads back above the profile
        {"AppData/Local/itself", kProfile, true},                                       // leads to the profile itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        Scene fresh;
        fresh.files.link(std::string(kProfile) + "/" + c.where, c.target, c.folder_link);
        EXPECT_TRUE(fresh.remove(30));
        EXPECT_FALSE(fresh.files.has(kProfile));
        EXPECT_TRUE(fresh.sleeps.empty());
        fresh.expect_outside_untouched();
    }
}

TEST_F(ProfileRemoval, ALinkThatResistsStopsTheTryBeforeAnythingIsRemoved) {
    files.link(std::string(kProfile) + "/Desktop", "/outside/Desktop").refusals = 1000;
    auto profile_before = files.subtree(kProfile);

    EXPECT_FALSE(remove(3));

    EXPECT_EQ(files.subtree(kProfile).size(), profile_before.size());
    EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{500ms, 500ms}));
    expect_outside_untouched();
}

TEST_F(ProfileRemoval, EveryLinkIsTriedEvenAfterOneResists) {
    files.link(std::string(kProfile) + "/Desktop", "/outside/Desktop").refusals = 1000;
    files.link(std::string(kProfile) + "/Music", "/outside/Desktop");
    files.link(std::string(kProfile) + "/AppData/Roaming/Tencent/xwechat/update", "/outside/update");

    EXPECT_FALSE(remove(1));

    EXPECT_FALSE(files.has(std::string(kProfile) + "/Music"));
    EXPECT_FALSE(files.has(std::string(kProfile) + "/AppData/Roaming/Tencent/xwechat/update"));
    EXPECT_TRUE(files.has(std::string(kProfile) + "/AppData/Local/cache.bin"));  // no removal in that try
    expect_outside_untouched();
}

TEST_F(ProfileRemoval, ALinkThatGivesWayOnTheNextTryLetsTheRemovalFinish) {
    files.link(std::string(kProfile) + "/AppData/Roaming/Microsoft/Windows/Recent", "/outside/Desktop").refusals = 1;
    EXPECT_TRUE(remove(30));
    EXPECT_FALSE(files.has(kProfile));
    EXPECT_EQ(sleeps.size(), 1u);
    expect_outside_untouched();
}

TEST_F(ProfileRemoval, ReadOnlyFilesFoldersAndLinksAreRemoved) {
    files.nodes.at(std::string(kProfile) + "/AppData/Local/cache.bin").read_only = true;
    files.nodes.at(std::string(kProfile) + "/Documents").read_only = true;
    files.link(std::string(kProfile) + "/Music", "/outside/Desktop").read_only = true;
    EXPECT_TRUE(remove(1));
    EXPECT_FALSE(files.has(kProfile));
    expect_outside_untouched();
}

TEST_F(ProfileRemoval, AHeldFileIsRetriedHalfASecondApart) {
    auto& held = files.nodes.at(std::string(kProfile) + "/AppData/Local/cache.bin");
    held.refusals = 2;
    EXPECT_TRUE(remove(30));
    EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{500ms, 500ms}));

    Scene stuck;
    stuck.files.nodes.at(std::string(kProfile) + "/AppData/Local/cache.bin").refusals = 1000;
    EXPECT_FALSE(stuck.remove(30));
    EXPECT_EQ(stuck.sleeps.size(), 29u);
    EXPECT_TRUE(stuck.files.has(std::string(kProfile) + "/AppData/Local/cache.bin"));
    stuck.expect_outside_untouched();
}

TEST_F(ProfileRemoval, AFolderAlreadyGoneNeedsNoTryAndNoPause) {
    files.nodes = files.subtree("/outside");
    EXPECT_TRUE(remove(30));
    EXPECT_TRUE(sleeps.empty());
    EXPECT_TRUE(files.changes.empty());
}

// Only "not found" says the folder is gone; a profile whose metadata cannot be read (access denied) stays
// and resists every try.
TEST_F(ProfileRemoval, AProfileThatCannotBeExaminedIsNotTakenForGone) {
    files.unexaminable.emplace(kProfile, SysError{5});
    EXPECT_FALSE(remove(3));
    EXPECT_EQ(sleeps.size(), 2u);
    EXPECT_TRUE(files.changes.empty());
}

// A folder listed as a plain folder whose name is then taken by a link, before the removal opens it (as a
// shortcut launch links the update folder): the link goes, as a link, and what it leads to stays.
TEST_F(ProfileRemoval, AFolderSwappedForALinkAfterItsParentsListingIsUnlinkedNotEmptied) {
    for (const char* where : {"AppData/Roaming/Tencent/xwechat/update", "AppData/Local/deep", "Documents"}) {
        SCOPED_TRACE(where);
        Scene fresh;
        const std::string swapped = ModelFs::key(std::string(kProfile) + "/" + where);
        fresh.files.file(swapped + "/old.bin");
        fresh.files.before_open = [&](const std::string& k) {
            auto it = fresh.files.nodes.find(k);
            if (k != swapped || it == fresh.files.nodes.end() || it->second.kind != ModelFs::Kind::folder) return;
            for (const auto& [name, node] : fresh.files.subtree(k)) fresh.files.nodes.erase(name);
            fresh.files.link(k, "/outside/update");
        };
        EXPECT_TRUE(fresh.remove(1));
        EXPECT_FALSE(fresh.files.has(kProfile));
        fresh.expect_outside_untouched();
    }
}

TEST_F(ProfileRemoval, AFolderThatCannotBeListedCostsATry) {
    files.unlistable.insert(kProfile);
    EXPECT_FALSE(remove(4));
    EXPECT_EQ(sleeps.size(), 3u);
    EXPECT_TRUE(files.changes.empty());
}

TEST_F(ProfileRemoval, AProfileFolderThatIsItselfALinkLosesOnlyTheLink) {
    files.nodes.erase(files.nodes.lower_bound(kProfile), files.nodes.upper_bound(std::string(kProfile) + "0"));
    files.link(kProfile, "/outside/Desktop");
    EXPECT_TRUE(remove(30));
    EXPECT_FALSE(files.has(kProfile));
    expect_outside_untouched();
}

TEST_F(ProfileRemoval, RowsAreNeverLookedUpThroughALinkOnTheirWay) {
    // The user's real AppData holds links of its own exactly where the profile's rows are.
    files.link("/outside/real/Roaming/Microsoft/Windows/Recent", "/outside/Desktop");
    files.link("/outside/real/Roaming/Microsoft/Windows/Network Shortcuts", "/outside/Desktop");
    files.link("/outside/real/Roaming/Tencent/xwechat/update", "/outside/update");
    files.link("/outside/ms/Windows/Recent", "/outside/Desktop");
    struct Case {
        const char* link;    // inside the profile
        const char* target;
        int refusals;
        bool gone;
    };
    const Case cases[] = {
        {"AppData", "/outside/real", 1000, false},              // a top-level link that resisted
        {"AppData/Roaming", "/outside/real/Roaming", 0, true},  // a link the user made deeper down
        {"AppData/Roaming/Microsoft", "/outside/ms", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        Scene fresh;
        fresh.files.nodes = files.nodes;
        for (const auto& [name, node] : fresh.files.subtree(std::string(kProfile) + "/AppData")) fresh.files.nodes.erase(name);
        fresh.files.link(std::string(kProfile) + "/" + c.link, c.target).refusals = c.refusals;
        EXPECT_EQ(fresh.remove(2), c.gone);
        fresh.expect_outside_untouched();
    }
}

// A folder whose name is not valid Unicode is listed as "X\uFFFD", which is the real name of the link beside
// it: going by the listed name would empty the link's target, the user's Documents.
TEST_F(ProfileRemoval, AnEntryWhoseNameCannotBeReadExactlyResistsInsteadOfBeingReachedByName) {
    for (const char* where : {"/AppData/Local", ""}) {
        SCOPED_TRACE(where);
        Scene fresh;
        const std::string at = std::string(kProfile) + where;
        fresh.files.file(at + "/X" + ModelFs::kLoneSurrogate + "/own.txt");
        fresh.files.link(at + "/X\xEF\xBF\xBD", "/outside/Documents");
        fresh.files.file("/outside/Documents/thesis.docx");

        EXPECT_FALSE(fresh.remove(3));

        EXPECT_TRUE(fresh.files.has(at + "/X" + ModelFs::kLoneSurrogate + "/own.txt"));
        EXPECT_EQ(fresh.sleeps.size(), 2u);
        fresh.expect_outside_untouched();
    }
}

TEST(ExtendedLengthPath, AbsoluteWindowsPathsGetTheVerbatimFormNormalised) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Users\\u\\.tessaro", "\\\\?\\C:\\Users\\u\\.tessaro"},
        {"c:/Users//u/./a/../b/", "\\\\?\\c:\\Users\\u\\b"},
        {"C:\\", "\\\\?\\C:\\"},
        {"C:\\..\\x", "\\\\?\\C:\\x"},                                   // nothing above the root
        {"\\\\srv\\share\\dir\\f.txt", "\\\\?\\UNC\\srv\\share\\dir\\f.txt"},
        {"//srv/share", "\\\\?\\UNC\\srv\\share"},
        {"\\\\?\\C:\\a\\.\\b", "\\\\?\\C:\\a\\.\\b"},             // already verbatim: as written
        {"\\\\.\\pipe\\x", "\\\\.\\pipe\\x"},
        {"\\\\srv", "\\\\srv"},                                       // no share: left alone
        {"\\\\srv\\\\x", "\\\\srv\\\\x"},
        {"C:relative", "C:relative"},
        {"relative\\x", "relative\\x"},
        {"/home/u/.tessaro", "/home/u/.tessaro"},
        {"C:\\微信\\Weixin.exe", "\\\\?\\C:\\微信\\Weixin.exe"},
    };
    for (const auto& c : cases) EXPECT_EQ(fs::extended_length_text(c.path), c.expected) << c.path;
}

// Past MAX_PATH a plain path reaches nothing; WeChat's caches go that deep. The model refuses such paths
// as Win32 does, so only a removal that works in the extended-length form gets the profile out.
TEST(ProfileRemovalLongPaths, APathPastTheLimitIsListedAndRemoved) {
    const std::string profile = "C:\\Users\\u\\.tessaro\\profiles\\tq1";
    ModelFs files;
    files.path_limit = 260;
    std::string deep = profile + "\\AppData\\Local";
    while (deep.size() < 400) deep += "\\cache-folder-with-a-long-name";
    files.file(deep + "\\blob.bin");
    files.link(deep + "\\Desktop", "C:\\Users\\u\\Desktop");
    files.file("C:\\Users\\u\\Desktop\\mine.txt");
    ASSERT_FALSE(files.list(fs::from_utf8(deep)));  // the limit holds for plain paths

    EXPECT_TRUE(remove_profile_dir(files, fs::from_utf8(profile), 2, [](std::chrono::milliseconds) {}));
    EXPECT_FALSE(files.has(profile));
    EXPECT_TRUE(files.has("C:\\Users\\u\\Desktop\\mine.txt"));
}

// The same on this machine's own file system: a tree deeper than MAX_PATH is removed whole.
TEST(ProfileRemovalLongPaths, TheSystemsOwnFileSystemRemovesADeepTree) {
    test::TempDir root;
    fs::Path profile = root.path() / "tq1";
    fs::Path deep = profile;
    while (fs::to_utf8(deep).size() < 420) deep /= "cache-folder-with-a-long-name";
    ASSERT_TRUE(fs::create_directories(fs::extended_length_path(deep)));
    ASSERT_TRUE(fs::write_all(fs::extended_length_path(deep / "blob.bin"), "x"));
    auto listed = fs::list_folder(deep);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 1u);

    EXPECT_TRUE(remove_profile_dir(system_profile_fs(), profile, 1, [](std::chrono::milliseconds) {}));
    EXPECT_FALSE(fs::own_attributes(profile));
}

// The machine's own seam: an open folder stays the folder that was opened, whatever takes its name later.
TEST(SystemOpenFolder, WorksInsideTheFolderItOpenedNotWhereItsNameLeadsLater) {
    test::TempDir root;
    fs::Path folder = root.path() / "update";
    ASSERT_TRUE(fs::create_directories(folder));
    ASSERT_TRUE(fs::write_all(folder / "old.bin", "x"));
    ASSERT_TRUE(fs::write_all(root.path() / "file.txt", "x"));
    EXPECT_EQ(system_profile_fs().open_folder(root.path() / "file.txt").error(), NotAFolder::other);
    EXPECT_EQ(system_profile_fs().open_folder(root.path() / "missing").error(), NotAFolder::unreadable);

    auto opened = system_profile_fs().open_folder(folder);
    ASSERT_TRUE(opened);
#ifdef _WIN32
    // Held open, the folder cannot be moved away, so nothing can take its name meanwhile.
    EXPECT_FALSE(MoveFileW(folder.c_str(), (root.path() / "moved").c_str()));
#else
    test::TempDir outside;
    ASSERT_TRUE(fs::write_all(outside.path() / "old.bin", "mine"));
    std::filesystem::rename(folder, root.path() / "moved");
    std::filesystem::create_directory_symlink(outside.path(), folder);
    EXPECT_EQ(system_profile_fs().open_folder(folder).error(), NotAFolder::link);
#endif
    auto entries = (*opened)->list();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->front().name, "old.bin");
    EXPECT_TRUE((*opened)->remove_file("old.bin"));
#ifndef _WIN32
    EXPECT_EQ(*fs::read_all(outside.path() / "old.bin"), "mine");
    EXPECT_FALSE(std::filesystem::exists(root.path() / "moved" / "old.bin"));
#endif
}

TEST(UnlinkJunction, RemovesOnlyLinksAndReportsOneThatStays) {
    ModelFs files;
    files.folder("/p/plain");
    files.file("/p/file.txt");
    files.link("/p/link", "/outside");
    files.link("/p/stuck", "/outside").refusals = 1000;
    files.folder("/outside");

    EXPECT_TRUE(unlink_junction(files, true, "/p/missing"));
    EXPECT_TRUE(unlink_junction(files, true, "/p/plain"));
    EXPECT_TRUE(unlink_junction(files, true, "/p/file.txt"));
    EXPECT_TRUE(files.changes.empty());
    EXPECT_TRUE(unlink_junction(files, true, "/p/link"));
    EXPECT_FALSE(files.has("/p/link"));
    EXPECT_FALSE(unlink_junction(files, true, "/p/stuck"));
    EXPECT_TRUE(files.has("/p/stuck"));
    // An earlier failure is carried on even when this path is fine.
    files.link("/p/link", "/outside");
    EXPECT_FALSE(unlink_junction(files, false, "/p/link"));
    EXPECT_FALSE(files.has("/p/link"));
    EXPECT_TRUE(files.has("/outside"));
}

// The model is only a proof if it catches a remover that walks through links.
TEST(ProfileFsModel, CatchesARemoverThatFollowsLinks) {
    ModelFs files;
    files.file("/p/a.txt");
    files.link("/p/Desktop", "/outside");
    files.file("/outside/keep.txt");
    std::function<void(const fs::Path&)> naive = [&](const fs::Path& path) {
        auto entries = files.list(path);
        for (const auto& entry : *entries) {
            fs::Path child = path / entry.name;
            if (files.attributes_followed(child)->directory) naive(child);
            else files.remove_file(child);
        }
    };
    naive("/p");
    EXPECT_FALSE(files.has("/outside/keep.txt"));
}

// Entries named exactly as the rows' folders: a link at some folder on a row's way leads into a copy of
// the user's AppData whose row places hold links of their own, so resolving a row through it would
// remove one of those.
void add_row_shaped_entries(ModelFs& files, std::mt19937& random) {
    std::vector<std::string> rows = {std::string(kUpdateLinkPath)};
    for (const auto& row : kJunctionRows) rows.emplace_back(row.link_path);
    for (auto& row : rows) std::replace(row.begin(), row.end(), '\\', '/');
    for (const auto& row : rows) {
        files.link("/outside/mirror/" + row, "/outside/a");
        if (random() % 2 == 0) continue;
        // Cut the row at a folder on its way (never its last part) and make that folder a link.
        std::vector<std::size_t> cuts;
        for (std::size_t at = row.find('/'); at != std::string::npos; at = row.find('/', at + 1)) cuts.push_back(at);
        if (cuts.empty()) continue;
        std::string way = row.substr(0, cuts[random() % cuts.size()]);
        // The folders before it must be plain folders or missing, and the place itself still free.
        bool blocked = files.has(std::string(kProfile) + "/" + way);
        for (std::size_t at = way.find('/'); at != std::string::npos && !blocked; at = way.find('/', at + 1)) {
            auto found = files.nodes.find(ModelFs::key(std::string(kProfile) + "/" + way.substr(0, at)));
            blocked = found != files.nodes.end() && found->second.kind != ModelFs::Kind::folder;
        }
        if (blocked) continue;
        auto& link = files.link(std::string(kProfile) + "/" + way, "/outside/mirror/" + way);
        link.refusals = random() % 3 == 0 ? 1000 : 0;
    }
}

// A folder named with an unpaired surrogate beside a link whose real name is the folder's listed name.
void add_twin_of_a_link(ModelFs& files, const std::string& dir, std::mt19937& random) {
    const std::string name = dir + "/twin" + std::to_string(random() % 2);
    if (files.has(name + "\xEF\xBF\xBD") || files.has(name + ModelFs::kLoneSurrogate)) return;
    files.file(name + ModelFs::kLoneSurrogate + "/inside.bin");
    files.link(name + "\xEF\xBF\xBD", "/outside/a");
}

// The folder at k becomes a link to outside data at the moment it is first opened.
void swap_when_opened(ModelFs& files, const std::string& k) {
    files.before_open = [&files, k](const std::string& opened) {
        auto it = files.nodes.find(opened);
        if (opened != k || it == files.nodes.end() || it->second.kind != ModelFs::Kind::folder) return;
        for (const auto& [name, node] : files.subtree(k)) files.nodes.erase(name);
        files.link(k, "/outside/a");
    };
}

// Random profiles full of links to outside data, with files and links that resist: whatever happens,
// only the profile changes, and a reported success leaves nothing of it.
TEST(ProfileRemovalProperty, NothingOutsideTheProfileIsEverTouched) {
    const std::vector<std::string> targets = {"/outside", "/outside/a", "/outside/a/f.txt", "/home/u/.tessaro",
                                              "/home/u/.tessaro/profiles", kProfile, kSibling, "/nowhere"};
    const std::vector<std::string> names = {"Desktop", "Music", "AppData", "Roaming", "x", "y", "update", "login"};
    std::mt19937 random(20240501);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Scene r;
        r.files.file("/outside/a/f.txt");
        std::vector<std::string> dirs = {kProfile};
        for (int i = 0; i < 14; ++i) {
            std::string parent = dirs[random() % dirs.size()];
            std::string path = parent + "/" + names[random() % names.size()] + std::to_string(i % 3);
            if (r.files.has(path)) continue;
            switch (random() % 4) {
                case 0: r.files.folder(path); dirs.push_back(path); break;
                case 1: r.files.file(path).refusals = (random() % 5 == 0) ? 1000 : 0; break;
                default: {
                    const auto& target = targets[random() % targets.size()];
                    bool folder_link = target.find(".txt") == std::string::npos;
                    auto& link = r.files.link(path, target, folder_link);
                    link.refusals = (random() % 6 == 0) ? 1000 : 0;
                    link.read_only = random() % 4 == 0;
                }
            }
            if (random() % 7 == 0) r.files.nodes.at(path).read_only = true;
        }
        for (auto& row : {"/Desktop", "/AppData/Roaming/Tencent/xwechat/update"}) {
            if (random() % 3 == 0 && !r.files.has(std::string(kProfile) + row))
                r.files.link(std::string(kProfile) + row, "/outside");
        }
        add_row_shaped_entries(r.files, random);
        if (random() % 2 == 0) add_twin_of_a_link(r.files, dirs[random() % dirs.size()], random);
        if (random() % 2 == 0) swap_when_opened(r.files, ModelFs::key(dirs[random() % dirs.size()]));
        bool gone = r.remove(1 + static_cast<int>(random() % 3));
        r.expect_outside_untouched();
        EXPECT_EQ(gone, !r.files.has(kProfile));
    }
}

}  // namespace
}  // namespace tessaro::runtime
