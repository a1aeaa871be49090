#include <gtest/gtest.h>

#include <random>

#include "profile_fs_model.h"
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
        bool gone = r.remove(1 + static_cast<int>(random() % 3));
        r.expect_outside_untouched();
        EXPECT_EQ(gone, !r.files.has(kProfile));
    }
}

}  // namespace
}  // namespace tessaro::runtime
