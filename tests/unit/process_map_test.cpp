/*
 * Tests the windows_pids.json map from instance ids to 32-bit process ids. It covers the map's
 * strict compact JSON text form and the file operations that remember or forget one entry under a
 * ProcessLock on a sibling .lock file, plus lookups that need no lock. The PidMapFile fixture
 * gives each test its own app data folder, so each starts with no map. Malformed text reads as an
 * empty map, but a file that cannot be read at all is an error that no change overwrites.
 */
#include "runtime/process_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "core/process_lock.h"
#include "test_env.h"

namespace tessaro::runtime {
namespace {

void write_file(const fs::Path& path, std::string_view bytes) {
    ASSERT_TRUE(fs::create_directories(path.parent_path()).has_value());
    ASSERT_TRUE(fs::write_all(path, bytes).has_value());
}

TEST(PidMapFormat, WritesCompactJson) {
    EXPECT_EQ(pid_map_text({}), "{}");
    // Keys come out in byte order, so "tq10" sorts before "tq2"; 4294967295, the largest 32-bit
    // value, is written in full.
    EXPECT_EQ(pid_map_text({{"tq2", 1234}, {"tq3", 0}, {"tq10", 4294967295u}}),
              "{\"tq10\":4294967295,\"tq2\":1234,\"tq3\":0}");
    EXPECT_EQ(pid_map_text({{"工作\"", 7}}), "{\"工作\\\"\":7}");
    EXPECT_EQ(pid_map_text({{"a\xff", 1}}), "{\"a\xEF\xBF\xBD\":1}");  // what is not UTF-8 is replaced
}

TEST(PidMapFormat, ReadingRules) {
    struct Case {
        std::string_view text;
        std::optional<PidMap> map;
    };
    // Reading is strict: anything but one object of unique keys with plain non-negative integers
    // up to 4294967295, with only white space around it, is rejected whole rather than partly
    // read.
    const Case cases[] = {
        {"{}", PidMap{}},
        {" \t\r\n{ \"tq2\" : 1234 , \"tq3\":0}\n", PidMap{{"tq2", 1234}, {"tq3", 0}}},
        {"{\"tq2\":4294967295}", PidMap{{"tq2", 4294967295u}}},
        {"{\"tq2\":4294967296}", std::nullopt},
        {"{\"tq2\":-1}", std::nullopt},
        {"{\"tq2\":12.0}", std::nullopt},
        {"{\"tq2\":1e3}", std::nullopt},
        {"{\"tq2\":\"12\"}", std::nullopt},
        {"{\"tq2\":null}", std::nullopt},
        {"{\"tq2\":1,\"tq2\":2}", std::nullopt},
        {"\xEF\xBB\xBF{}", std::nullopt},
        {"{} {}", std::nullopt},
        {"[]", std::nullopt},
        {"", std::nullopt},
        {"garbage", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_pid_map(c.text), c.map) << c.text;
}

class PidMapFile : public ::testing::Test {
protected:
    fs::Path file() const { return app_data_.data_dir() / "windows_pids.json"; }
    std::string contents() const { return fs::read_all(file()).value(); }

    test::ScopedAppData app_data_;
};

TEST_F(PidMapFile, RememberAndForgetRewriteOnlyTheirEntry) {
    remember_instance_pid("tq2", 100);
    remember_instance_pid("tq3", 200);
    remember_instance_pid("tq2", 300);  // replaces
    EXPECT_EQ(contents(), "{\"tq2\":300,\"tq3\":200}");
    EXPECT_EQ(instance_pid("tq2"), 300u);
    EXPECT_EQ(instance_pid("tq4"), std::nullopt);
    forget_instance_pid("tq2");
    EXPECT_EQ(contents(), "{\"tq3\":200}");
}

// A stop or an early exit forgets the process it saw; a later launch's entry for the id stays.
TEST_F(PidMapFile, ForgettingAProcessRemovesTheEntryOnlyWhileItNamesThatProcess) {
    remember_instance_pid("tq2", 300);
    remember_instance_pid("tq3", 200);
    // With a pid, forget removes the entry only while it still names that pid; a mismatch or an
    // absent id still succeeds and leaves the entries as they were.
    ASSERT_TRUE(forget_instance_pid("tq2", 100));
    EXPECT_EQ(contents(), "{\"tq2\":300,\"tq3\":200}");
    ASSERT_TRUE(forget_instance_pid("tq2", 300));
    EXPECT_EQ(contents(), "{\"tq3\":200}");
    ASSERT_TRUE(forget_instance_pid("tq9", 200));
    EXPECT_EQ(contents(), "{\"tq3\":200}");
}

TEST_F(PidMapFile, GarbageReadsAsEmptyAndForgetReplacesIt) {
    // Cut-off JSON counts as an empty map, so the next change writes a whole new map over it.
    write_file(file(), "{\"tq2\":12,");
    EXPECT_EQ(instance_pid("tq2"), std::nullopt);
    EXPECT_FALSE(is_instance_running("tq2"));
    EXPECT_EQ(read_pid_map(), PidMap{});
    forget_instance_pid("tq9");
    EXPECT_EQ(contents(), "{}");
}

TEST_F(PidMapFile, ForgetWritesTheFileEvenWithoutAnEntry) {
    forget_instance_pid("tq2");
    EXPECT_EQ(contents(), "{}");
}

TEST_F(PidMapFile, NoDataFolderMeansNoMapAndNoWrite) {
    // Without APPDATA there is no path, so remembering stores nothing that a later lookup could
    // find.
    test::ScopedEnv no_app_data("APPDATA", std::nullopt);
    EXPECT_EQ(pid_map_path(), std::nullopt);
    remember_instance_pid("tq2", 1);
    EXPECT_EQ(instance_pid("tq2"), std::nullopt);
}

// Another process holds the lock (and hangs): the change is not made without it, and says so.
TEST_F(PidMapFile, AChangeThatCannotHaveTheLockIsSkippedAndReported) {
    remember_instance_pid("tq2", 100);
    // The lock sits beside the map, named after it with .lock appended; holding it here stands for
    // another process that never lets go.
    auto held = fs::ProcessLock::acquire(app_data_.data_dir() / "windows_pids.json.lock", std::chrono::seconds(1));
    ASSERT_TRUE(held.has_value());
    auto remembered = remember_instance_pid("tq3", 200);
    ASSERT_FALSE(remembered.has_value());
    EXPECT_TRUE(fs::lock_timed_out(remembered.error()));
    auto forgotten = forget_instance_pid("tq2");
    ASSERT_FALSE(forgotten.has_value());
    EXPECT_EQ(contents(), "{\"tq2\":100}");
    // value_or(nullopt) turns a failed read into no pid, so matching 100 also shows the read
    // worked while the lock was held.
    EXPECT_EQ(recorded_pid("tq2").value_or(std::nullopt), 100u);  // questions need no lock
}

// A map that is there but cannot be read is neither an empty map to answer with nor one to save.
TEST_F(PidMapFile, AFileThatCannotBeReadIsAnErrorAndIsLeftAlone) {
    // A folder at the map's path cannot be read, so remember and forget fail without replacing it,
    // and the instance counts as not running.
    ASSERT_TRUE(fs::create_directories(file()).has_value());  // a folder where the file should be
    EXPECT_FALSE(recorded_pid("tq2").has_value());
    EXPECT_FALSE(remember_instance_pid("tq2", 1).has_value());
    EXPECT_FALSE(forget_instance_pid("tq2").has_value());
    EXPECT_TRUE(std::filesystem::is_directory(file()));
    EXPECT_FALSE(is_instance_running("tq2"));
}

TEST_F(PidMapFile, ConcurrentUpdatesInOneProcessLoseNothing) {
    constexpr int kThreads = 6;
    constexpr int kPerThread = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                std::string id = "tq" + std::to_string(t * 100 + i);
                remember_instance_pid(id, static_cast<std::uint32_t>(t * 100 + i));
                if (i % 3 == 0) forget_instance_pid(id);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    PidMap map = read_pid_map();
    // Ids are unique per thread (t*100+i), and i = 0, 3, 6, 9, 12 forgets five of each fifteen, so
    // 6 threads leave 6*10 = 60 entries.
    EXPECT_EQ(map.size(), static_cast<std::size_t>(kThreads * (kPerThread - 5)));
    // Each surviving pid equals its id's number, so an entry written under the wrong id would show
    // here.
    for (const auto& [id, pid] : map) EXPECT_EQ(id, "tq" + std::to_string(pid));
}

}  // namespace
}  // namespace tessaro::runtime
