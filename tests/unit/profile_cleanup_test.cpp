#include <gtest/gtest.h>

#include "profile_fs_model.h"
#include "runtime/profile_cleanup.h"
#include "runtime/profile_paths.h"
#include "test_env.h"

namespace tessaro::runtime {
namespace {

using test::ModelFs;

TEST(CleanupList, ParsesLinesTrimmedWithBlankLinesSkipped) {
    struct Case {
        std::string text;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"tq3\r\n\r\n  tq5  \r\n", {"tq3", "tq5"}},
        {"", {}},
        {"tq1\ntq1\ntq2", {"tq1", "tq1", "tq2"}},                 // duplicates read as they stand
        {"\xE3\x80\x80tq7\xC2\xA0\n\t\n", {"tq7"}},                // U+3000 and U+00A0 are white space
        {"\xEF\xBB\xBFtq1\ntq2", {"\xEF\xBB\xBFtq1", "tq2"}},      // a byte-order mark is not
    };
    for (const auto& c : cases) EXPECT_EQ(parse_cleanup_list(c.text), c.ids) << c.text;
}

class CleanupFile : public ::testing::Test {
protected:
    std::string file_text() const {
        auto text = fs::read_all(app_data.data_dir() / "pending_profile_cleanup.txt");
        return text ? *text : "<absent>";
    }
    void put_file(const std::string& text) const {
        ASSERT_TRUE(fs::create_directories(app_data.data_dir()));
        ASSERT_TRUE(fs::write_all(app_data.data_dir() / "pending_profile_cleanup.txt", text));
    }
    test::ScopedAppData app_data;
};

TEST_F(CleanupFile, IsWrittenJoinedByLineFeedsAndDeletedWhenEmpty) {
    write_cleanup_list({});
    EXPECT_EQ(file_text(), "<absent>");
    write_cleanup_list({"tq1", "tq2"});  // the data folder does not exist yet
    EXPECT_EQ(file_text(), "tq1\ntq2");
    EXPECT_EQ(read_cleanup_list(), (std::vector<std::string>{"tq1", "tq2"}));
    write_cleanup_list({});
    EXPECT_EQ(file_text(), "<absent>");
}

TEST_F(CleanupFile, ThatIsNotUtf8ReadsAsEmpty) {
    put_file("tq1\n\xFF\xFE");
    EXPECT_TRUE(read_cleanup_list().empty());
}

TEST(CleanupFileWithoutDataFolder, IsNeitherReadNorWritten) {
    test::ScopedEnv no_appdata("APPDATA", std::nullopt);
    EXPECT_FALSE(cleanup_list_path());
    write_cleanup_list({"tq1"});
    EXPECT_TRUE(read_cleanup_list().empty());
}

constexpr const char* kHome = "/home/u";
std::string profile(const std::string& id) { return std::string(kHome) + "/.tessaro/profiles/" + id; }

// Profiles in the model, the cleanup list in a real data folder, pauses only counted.
class ProfileDeletion : public CleanupFile {
protected:
    ProfileDeletion() {
        for (const char* id : {"tq1", "tq2", "tq3"}) files.file(profile(id) + "/AppData/Roaming/chat.db");
    }
    RemovalTools tools() {
        return RemovalTools{files, [this](std::chrono::milliseconds) { ++pauses; }};
    }
    void hold(const std::string& id) { files.nodes.at(ModelFs::key(profile(id) + "/AppData/Roaming/chat.db")).refusals = 1000; }

    test::ScopedEnv home{"USERPROFILE", kHome};
    ModelFs files;
    int pauses = 0;
};

TEST_F(ProfileDeletion, IdsOutsideTheRuleTouchNothing) {
    for (const char* id : {"", "tq 1", "..\\tq1", "../tq1", "tq.1", "分身", "tq1/..", "."}) {
        EXPECT_EQ(delete_instance_profile(id, tools()), std::nullopt) << id;
    }
    EXPECT_TRUE(files.changes.empty());
    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(file_text(), "<absent>");
}

TEST_F(ProfileDeletion, ARemovedFolderGivesNoNoticeAndQueuesNothing) {
    EXPECT_EQ(delete_instance_profile("tq1", tools()), std::nullopt);
    EXPECT_FALSE(files.has(profile("tq1")));
    EXPECT_TRUE(files.has(profile("tq2")));
    EXPECT_EQ(delete_instance_profile("tq9", tools()), std::nullopt);  // no folder: nothing to do
    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(file_text(), "<absent>");
}

TEST_F(ProfileDeletion, AHeldFolderIsQueuedOnceAndTheUserIsTold) {
    hold("tq2");
    hold("tq3");
    auto notice = delete_instance_profile("tq2", tools());
    ASSERT_TRUE(notice);
    EXPECT_EQ(*notice,
              "分身已删除，但它的聊天记录目录被微信的后台程序占用，暂时没删掉。下次打开Tessaro时会自动清理；"
              "也可以重启电脑后手动删除：" +
                  fs::to_utf8(*instance_profile_dir("tq2")));
    EXPECT_EQ(pauses, 29);
    EXPECT_EQ(file_text(), "tq2");
    EXPECT_TRUE(delete_instance_profile("tq2", tools()));
    EXPECT_TRUE(delete_instance_profile("tq3", tools()));
    EXPECT_EQ(file_text(), "tq2\ntq3");
}

TEST_F(ProfileDeletion, WithoutADataFolderTheNoticeIsStillGiven) {
    hold("tq1");
    test::ScopedEnv no_appdata("APPDATA", std::nullopt);
    EXPECT_TRUE(delete_instance_profile("tq1", tools()));
}

TEST_F(ProfileDeletion, StartUpRetryRemovesWhatItCanAndNeverTouchesExistingInstances) {
    hold("tq3");
    files.file(profile("tq5") + "/data.bin");
    put_file("tq1\ntq2\r\n..\\tq5\n\xEF\xBB\xBFtq5\ntq3");
    auto existing_before = files.subtree(profile("tq2"));

    retry_pending_cleanup({"tq2", "tq7"}, tools());

    EXPECT_FALSE(files.has(profile("tq1")));
    EXPECT_EQ(files.subtree(profile("tq2")).size(), existing_before.size());
    EXPECT_TRUE(files.has(profile("tq5")));  // both of its spellings break the id rule
    EXPECT_TRUE(files.has(profile("tq3")));
    EXPECT_EQ(pauses, 3);                     // 4 tries for tq3 only
    EXPECT_EQ(file_text(), "tq3");
}

TEST_F(ProfileDeletion, StartUpRetryDeletesTheListWhenAllIsDoneAndLeavesNoneBehind) {
    retry_pending_cleanup({});
    EXPECT_EQ(file_text(), "<absent>");
    put_file("\n\n");
    retry_pending_cleanup({}, tools());
    EXPECT_EQ(file_text(), "\n\n");  // an empty list is neither written nor deleted
    put_file("tq1\ntq3");
    retry_pending_cleanup({}, tools());
    EXPECT_EQ(file_text(), "<absent>");
    EXPECT_FALSE(files.has(profile("tq1")));
    EXPECT_FALSE(files.has(profile("tq3")));
}

TEST_F(ProfileDeletion, AnIdQueuedByADeletionDuringTheRetryIsKept) {
    hold("tq1");
    put_file("tq1");
    // While the retry pauses between tries, the window's delete operation queues tq2.
    RemovalTools racing{files, [this](std::chrono::milliseconds) {
                            if (read_cleanup_list().size() == 1) write_cleanup_list({"tq1", "tq2"});
                        }};
    retry_pending_cleanup({}, racing);
    EXPECT_EQ(file_text(), "tq1\ntq2");
}

}  // namespace
}  // namespace tessaro::runtime
