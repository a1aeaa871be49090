// Reading state files: only a name known to be missing is "absent".
#include "core/fs.h"

#include <gtest/gtest.h>

#include <string>

#include "test_env.h"

namespace tessaro::fs {
namespace {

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

}  // namespace
}  // namespace tessaro::fs
