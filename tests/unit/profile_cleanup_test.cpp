#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "profile_fs_model.h"
#include "core/durable_save.h"
#include "core/process_lock.h"
#include "runtime/profile_cleanup.h"
#include "runtime/profile_lock.h"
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

// When the list cannot take the id, the user is not promised a clean-up at the next start but told
// where the folder is; a list that is there is never replaced without the ids it holds.
TEST_F(ProfileDeletion, AnIdTheListCannotTakeIsReportedAsNotQueued) {
    hold("tq1");
    const fs::Path list = app_data.data_dir() / "pending_profile_cleanup.txt";
    const std::string not_queued = std::string(kNotQueuedNotice) + fs::to_utf8(*instance_profile_dir("tq1"));
    EXPECT_NE(not_queued.find("请重启电脑后手动删除："), std::string::npos);
    {
        SCOPED_TRACE("no data folder");
        test::ScopedEnv no_appdata("APPDATA", std::nullopt);
        EXPECT_EQ(delete_instance_profile("tq1", tools()), not_queued);
    }
    {
        SCOPED_TRACE("the list cannot be saved");
        ASSERT_TRUE(fs::create_directories(fs::temporary_file_for(list)));
        EXPECT_EQ(delete_instance_profile("tq1", tools()), not_queued);
        EXPECT_EQ(file_text(), "<absent>");
        std::filesystem::remove(fs::temporary_file_for(list));
    }
    {
        SCOPED_TRACE("the list cannot be read");
        ASSERT_TRUE(fs::create_directories(list));
        EXPECT_EQ(delete_instance_profile("tq1", tools()), not_queued);
        std::filesystem::remove(list);
    }
#ifndef _WIN32
    {
        SCOPED_TRACE("a link that leads nowhere stands at the list's name");
        std::filesystem::create_symlink(app_data.root() / "elsewhere.txt", list);
        EXPECT_EQ(delete_instance_profile("tq1", tools()), not_queued);
        EXPECT_FALSE(std::filesystem::exists(app_data.root() / "elsewhere.txt"));
        std::filesystem::remove(list);
    }
#endif
    EXPECT_EQ(delete_instance_profile("tq1", tools()), std::string(kQueuedNotice) + fs::to_utf8(*instance_profile_dir("tq1")));
    EXPECT_EQ(file_text(), "tq1");
}

// A profile that cannot be examined is not gone: the user is not told that its chat data was deleted.
TEST_F(ProfileDeletion, AProfileThatCannotBeExaminedIsQueued) {
    files.unexaminable.emplace(ModelFs::key(profile("tq1")), SysError{5});
    auto notice = delete_instance_profile("tq1", tools());
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->starts_with(kQueuedNotice));
    EXPECT_EQ(file_text(), "tq1");
    EXPECT_TRUE(files.has(profile("tq1") + "/AppData/Roaming/chat.db"));
}

// A deletion runs under the instance's profile lock that its caller took first; taking it again
// would wait for itself.
TEST_F(ProfileDeletion, ADeletionWorksUnderItsCallersProfileLock) {
    auto held = lock_instance_profile("tq1", std::chrono::milliseconds(0));
    ASSERT_TRUE(held && *held);
    EXPECT_EQ(delete_instance_profile("tq1", tools()), std::nullopt);
    EXPECT_FALSE(files.has(profile("tq1")));
}

// The start-up retry holds each id's profile lock while it removes, so a shortcut that outlived its
// instance cannot prepare the folder meanwhile; the lock is let go afterwards.
TEST_F(ProfileDeletion, TheStartUpRetryHoldsTheIdsProfileLockWhileItRemoves) {
    hold("tq1");
    int refused = 0;
    RemovalTools probing{files, [&](std::chrono::milliseconds) {
                             auto lock = lock_instance_profile("tq1", std::chrono::milliseconds(0));
                             if (!lock) ++refused;
                         }};
    EXPECT_EQ(keep_failed_cleanup({"tq1"}, {}, probing), std::vector<std::string>{"tq1"});
    EXPECT_EQ(refused, kStartupRetryTries - 1);
    EXPECT_TRUE(lock_instance_profile("tq1", std::chrono::milliseconds(0)));
}

// The window's deletion and the start-up retry change the list under one lock, across processes: an
// addition waits for a rewrite in progress and builds on it.
TEST_F(ProfileDeletion, AQueuedIdWaitsForTheListsLockAndKeepsWhatTheHolderWrote) {
    hold("tq2");
    ASSERT_TRUE(fs::create_directories(app_data.data_dir()));
    std::optional<fs::ProcessLock> held;
    {
        auto lock = fs::ProcessLock::acquire(app_data.data_dir() / "pending_profile_cleanup.lock", std::chrono::seconds(10));
        ASSERT_TRUE(lock);
        held.emplace(std::move(*lock));
    }
    std::atomic<int> tries_done{0};
    std::optional<std::string> notice;
    std::thread deletion([&] {
        notice = delete_instance_profile("tq2", RemovalTools{files, [&](std::chrono::milliseconds) { ++tries_done; }});
    });
    while (tries_done.load() < 29) std::this_thread::yield();
    put_file("tq1");  // the holder's own rewrite, made while the deletion is about to queue
    held.reset();
    deletion.join();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->starts_with(kQueuedNotice));
    EXPECT_EQ(file_text(), "tq1\ntq2");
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
