// Reading and saving state files: only a name known to be missing is "absent"; a save flushes its
// data before the rename, so that it survives a power cut, and a failure at any step leaves the
// old file alone.
#include "core/durable_save.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "test_env.h"

namespace tessaro::fs {
namespace {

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
        return step("rename " + name(from) + " " + name(to));
    }
    std::expected<void, SysError> remove_file(const Path& path) override { return step("remove " + name(path)); }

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
        if (failing.contains(kind)) return std::unexpected(SysError{5});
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
        EXPECT_EQ(saved.error().code, 5) << c.failing;
        EXPECT_EQ(calls.log, c.log) << c.failing;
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
