// Reading and saving state files: only a name known to be missing is "absent"; a save flushes its
// data before the rename, so that it survives a power cut, and a failure at any step leaves the
// old file alone.
#include "core/durable_save.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "test_env.h"

namespace tessaro::fs {
namespace {

// A failure that waiting does not cure (a full disk).
#ifdef _WIN32
constexpr SysError kFinalError{ERROR_DISK_FULL};
#else
constexpr SysError kFinalError{ENOSPC};
#endif

// What a rename answers while another process holds the target open.
SysError in_use_error() {
#ifdef _WIN32
    return SysError{ERROR_SHARING_VIOLATION};
#else
    return SysError{EBUSY};
#endif
}

// Records every call by name and fails the ones it is told to.
class RecordingCalls final : public SaveCalls {
public:
    std::vector<std::string> log;
    std::set<std::string> failing;

    std::expected<std::unique_ptr<WritableFile>, SysError> create(const Path& path) override {
        if (auto failed = step("create " + name(path)); !failed) return std::unexpected(failed.error());
        return std::make_unique<File>(*this, name(path));
    }
    std::expected<void, SysError> rename_replace(const Path& from, const Path& to) override {
        auto renamed = step("rename " + name(from) + " " + name(to));
        if (renamed && busy_renames > 0) {
            --busy_renames;
            return std::unexpected(in_use_error());
        }
        return renamed;
    }
    std::expected<void, SysError> remove_file(const Path& path) override { return step("remove " + name(path)); }
    void pause(std::chrono::milliseconds wait) override { log.push_back("pause " + std::to_string(wait.count())); }

    // The first `busy_renames` renames fail as a file held open by another process makes them fail.
    int busy_renames = 0;

private:
    class File final : public WritableFile {
    public:
        File(RecordingCalls& calls, std::string name) : calls_(calls), name_(std::move(name)) {}
        ~File() override {
            if (!closed_) calls_.log.push_back("close " + name_);
        }
        std::expected<void, SysError> write(std::string_view data) override {
            return calls_.step("write " + name_ + " " + std::string(data));
        }
        std::expected<void, SysError> flush() override { return calls_.step("flush " + name_); }
        std::expected<void, SysError> close() override {
            closed_ = true;
            return calls_.step("close " + name_);
        }

    private:
        RecordingCalls& calls_;
        std::string name_;
        bool closed_ = false;
    };

    static std::string name(const Path& path) { return to_utf8(path.filename()); }
    std::expected<void, SysError> step(std::string call) {
        std::string kind = call.substr(0, call.find(' '));
        log.push_back(std::move(call));
        if (failing.contains(kind)) return std::unexpected(kFinalError);
        return {};
    }
};

TEST(StateFileReading, OnlyAMissingNameOrFolderMeansAbsent) {
    test::TempDir dir;
    ASSERT_TRUE(write_all(dir.path() / "file", "text").has_value());
    auto unexaminable = test::unexaminable_folder(dir.path());
    struct Case {
        Path path;
        std::expected<bool, int> exists;  // the error code when the path cannot be examined
    };
    const Case cases[] = {
        {dir.path() / "file", true},
        {dir.path() / "missing", false},
        {dir.path() / "missing" / "x", false},
        {dir.path() / "file" / "x", false},  // a file where a folder should be: no such path
        {unexaminable.path / "x", std::unexpected(unexaminable.error.code)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(to_utf8(c.path));
        auto present = is_present(c.path);
        auto text = read_if_present(c.path);
        if (c.exists) {
            ASSERT_TRUE(present.has_value()) << describe(present.error());
            EXPECT_EQ(*present, *c.exists);
            ASSERT_TRUE(text.has_value()) << describe(text.error());
            EXPECT_EQ(text->has_value(), *c.exists);
        } else {
            ASSERT_FALSE(present.has_value());
            EXPECT_EQ(present.error().code, c.exists.error());
            ASSERT_FALSE(text.has_value());
            EXPECT_EQ(text.error().code, c.exists.error());
        }
    }
}

#ifndef _WIN32
// A link whose target is gone still stands at the name: reading it as "no file" would let the next
// save replace the link and leave the real file behind, orphaned. (Wine has no links to test with.)
TEST(StateFileReading, ADanglingLinkIsNotAbsent) {
    test::TempDir dir;
    Path link = dir.path() / "instances.json";
    std::filesystem::create_symlink(dir.path() / "moved" / "instances.json", link);
    EXPECT_EQ(is_present(link), true);
    auto text = read_if_present(link);
    ASSERT_FALSE(text.has_value()) << "read as absent";
    EXPECT_EQ(text.error().code, ENOENT);
}
#endif

TEST(DurableSave, TheDataIsFlushedAndClosedBeforeTheRename) {
    RecordingCalls calls;
    ASSERT_TRUE(save_durably(Path("data") / "instances.json", "{}", calls).has_value());
    EXPECT_EQ(calls.log, (std::vector<std::string>{
                             "create instances.json.tmp",
                             "write instances.json.tmp {}",
                             "flush instances.json.tmp",
                             "close instances.json.tmp",
                             "rename instances.json.tmp instances.json",
                         }));
}

TEST(DurableSave, AFailedStepNeverRenamesAndRemovesTheTemporaryFile) {
    struct Case {
        std::string failing;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"create", {"create a.txt.tmp"}},
        {"write", {"create a.txt.tmp", "write a.txt.tmp x", "close a.txt.tmp", "remove a.txt.tmp"}},
        {"flush",
         {"create a.txt.tmp", "write a.txt.tmp x", "flush a.txt.tmp", "close a.txt.tmp", "remove a.txt.tmp"}},
        {"close",
         {"create a.txt.tmp", "write a.txt.tmp x", "flush a.txt.tmp", "close a.txt.tmp", "remove a.txt.tmp"}},
        {"rename",
         {"create a.txt.tmp", "write a.txt.tmp x", "flush a.txt.tmp", "close a.txt.tmp", "rename a.txt.tmp a.txt",
          "remove a.txt.tmp"}},
    };
    for (const Case& c : cases) {
        RecordingCalls calls;
        calls.failing = {c.failing};
        auto saved = save_durably("a.txt", "x", calls);
        ASSERT_FALSE(saved.has_value()) << c.failing;
        EXPECT_EQ(saved.error().code, kFinalError.code) << c.failing;
        EXPECT_EQ(calls.log, c.log) << c.failing;
    }
}

// A reader in another process (the other window, a shortcut launch, an antivirus) briefly keeps the
// rename from replacing the file: the save waits for it, up to a bound, and then answers the error.
TEST(DurableSave, ARenameRefusedWhileTheFileIsInUseIsRetriedForAWhile) {
    const std::vector<std::string> attempt = {"rename a.txt.tmp a.txt",
                                              "pause " + std::to_string(kRenamePause.count())};
    const std::vector<std::string> written = {"create a.txt.tmp", "write a.txt.tmp x", "flush a.txt.tmp",
                                              "close a.txt.tmp"};
    {
        RecordingCalls calls;
        calls.busy_renames = 3;
        ASSERT_TRUE(save_durably("a.txt", "x", calls).has_value());
        std::vector<std::string> expected = written;
        for (int i = 0; i < 3; ++i) expected.insert(expected.end(), attempt.begin(), attempt.end());
        expected.push_back("rename a.txt.tmp a.txt");
        EXPECT_EQ(calls.log, expected);
    }
    {
        RecordingCalls calls;
        calls.busy_renames = 1000;
        auto saved = save_durably("a.txt", "x", calls);
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().code, in_use_error().code);
        std::vector<std::string> expected = written;
        for (int i = 0; i < kRenameRetries; ++i) expected.insert(expected.end(), attempt.begin(), attempt.end());
        expected.push_back("rename a.txt.tmp a.txt");
        expected.push_back("remove a.txt.tmp");
        EXPECT_EQ(calls.log, expected);
    }
}

TEST(DurableSave, ReplacesTheFileOnDiskAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    Path target = dir.path() / "windows_pids.json";
    ASSERT_TRUE(save_durably(target, "{\"tq2\":1}").has_value());
    ASSERT_TRUE(save_durably(target, "{}").has_value());
    EXPECT_EQ(read_all(target).value(), "{}");
    EXPECT_FALSE(has_metadata(temporary_file_for(target)));
}

}  // namespace
}  // namespace tessaro::fs
