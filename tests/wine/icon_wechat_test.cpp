// WeChat's icon taken from the fake Weixin.exe, the base-picture cache in the user's temporary
// folder with Windows file times, and badge text drawn with the prefix's Chinese font.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "../fixtures/fake_wechat/wechat_icon.h"
#include "../unit/test_env.h"
#include "core/fs.h"
#include "icon/base_icon.h"
#include "icon/data_url.h"
#include "icon/icon_platform.h"
#include "icon/icon_preview.h"
#include "icon/icon_render.h"
#include "icon/png_codec.h"
#include "icon/wechat_icon.h"
#include "core/win_handle.h"
#include "wine_paths.h"

namespace tessaro::icon {
namespace {

namespace fake = test::fake_wechat_icon;

// Resolved once, at static initialisation, from the built fixture's UTF-8 path; SetUp copies it
// from here into each test's scratch folder.
const fs::Path kFakeWeChat = fs::from_utf8(test::built_program("fixtures/wechat/Weixin.exe"));

// Read and decode failures are recorded with EXPECT, not ASSERT, so the caller goes on with a
// default-constructed Image, and its own size or pixel checks then fail.
Image load(const fs::Path& path) {
    auto bytes = fs::read_all(path);
    EXPECT_TRUE(bytes);
    if (!bytes) return {};
    auto image = decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    EXPECT_TRUE(image);
    return image ? *image : Image{};
}

// The ticks are FILETIME units (100 ns) and are split into 32-bit halves. For example, 0x100000005
// gives low 5 and high 1. An ASSERT here returns only from this helper, so the calling test keeps
// running after a failure.
void set_write_time(const fs::Path& path, std::int64_t ticks) {
    // FILE_WRITE_ATTRIBUTES is the access SetFileTime needs. The read and write sharing lets the
    // open succeed while another handle still has the file.
    Handle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
    // Passing null for the creation and access times leaves them unchanged, so only the last-write
    // time moves.
    ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &time));
}

// TMP and TEMP pointed at a scratch folder, with a copy of the fake WeChat in it.
class WechatIconTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CopyFileW(kFakeWeChat.c_str(), program_.c_str(), FALSE)); }
    // This lies under temp_, because TMP and TEMP point there for the whole test.
    fs::Path cache_folder() const { return temp_.path() / "velmora-icon"; }
    fs::Path cache_file() const { return cache_folder() / "base-cache.png"; }
    // Counts subdirectories only: the bool from is_directory adds 0 or 1. A count of 0 after a
    // preparation means no work folder was left next to the cache.
    std::size_t work_folders() const {
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(cache_folder())) n += entry.is_directory();
        return n;
    }

    // Members build in this order: the folder before the variables and the path that use it. They
    // are destroyed in reverse, so TMP and TEMP are restored before the folder goes.
    test::TempDir temp_;
    test::ScopedEnv tmp_{"TMP", temp_.utf8()};
    test::ScopedEnv temp_env_{"TEMP", temp_.utf8()};
    fs::Path program_ = temp_.path() / "Weixin.exe";
};

TEST_F(WechatIconTest, TakesTheLargestDeepestPictureOfTheFirstGroup) {
    // The out folder is not made here, so the extraction has to create it.
    fs::Path output = temp_.path() / "out" / "base.png";
    ASSERT_TRUE(extract_wechat_icon(program_, output));
    Image image = load(output);
    ASSERT_EQ(image.width, static_cast<std::uint32_t>(fake::chosen.size));
    ASSERT_EQ(image.height, static_cast<std::uint32_t>(fake::chosen.size));
    const std::uint8_t* centre = image.at(image.width / 2, image.height / 2);
    EXPECT_EQ(centre[0], fake::chosen.r);
    EXPECT_EQ(centre[1], fake::chosen.g);
    EXPECT_EQ(centre[2], fake::chosen.b);
    EXPECT_EQ(centre[3], 255);
    // The corner pixel is fully transparent, so the chosen picture is kept as it is and not
    // flattened onto a background.
    EXPECT_EQ(image.at(0, 0)[3], 0);
}

TEST_F(WechatIconTest, ProgramsWithoutIconsOrNotProgramsAtAll) {
    fs::Path not_a_program = temp_.path() / "text.exe";
    ASSERT_TRUE(fs::write_all(not_a_program, "just text"));
    auto unreadable = extract_wechat_icon(not_a_program, temp_.path() / "a.png");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), "读不到微信程序里的图标");

    // This fixture is a real program. Its distinct error shows that an icon-less program is told
    // apart from a file that cannot be read as a program.
    auto no_group = extract_wechat_icon(fs::from_utf8(test::built_program("fixtures/run_with_env.exe")),
                                        temp_.path() / "b.png");
    ASSERT_FALSE(no_group);
    EXPECT_EQ(no_group.error(), "微信程序里没有找到图标");
}

TEST_F(WechatIconTest, CacheIsRefreshedOnlyWhenTheProgramIsNewer) {
    auto first = prepare_base_icon(program_);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, cache_file());
    EXPECT_EQ(work_folders(), 0u);
    Image extracted = load(cache_file());
    EXPECT_EQ(extracted.width, static_cast<std::uint32_t>(fake::chosen.size));

    // Uses the same 100 ns tick units that set_write_time writes, so the two times compare
    // directly.
    std::int64_t program_time = *file_write_time(program_);
    // Equal times: fresh. A marker file in place of the picture shows whether it was replaced.
    ASSERT_TRUE(fs::write_all(cache_file(), "marker"));
    set_write_time(cache_file(), program_time);
    ASSERT_TRUE(prepare_base_icon(program_));
    EXPECT_EQ(fs::read_all(cache_file()).value_or(""), "marker");
    // One tick older: extracted again.
    set_write_time(cache_file(), program_time - 1);
    ASSERT_TRUE(prepare_base_icon(program_));
    EXPECT_EQ(load(cache_file()), extracted);
    EXPECT_EQ(work_folders(), 0u);

    auto missing = prepare_base_icon(temp_.path() / "gone.exe");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("读不到微信图标信息：")) << missing.error();
}

TEST_F(WechatIconTest, PreviewDrawsTheLabelWithTheSystemFont) {
    std::vector<fs::Path> fonts = default_badge_fonts();
    ASSERT_EQ(fonts.size(), 3u);
    EXPECT_EQ(fonts[1].filename(), "msyh.ttc");
    // Stands in for locating WeChat, so the preview draws from this test's copy.
    auto find = [this] { return std::optional<fs::Path>(program_); };
    auto with_text = preview_icon_body("工作号", "", "blue", 96, std::nullopt, find);
    ASSERT_TRUE(with_text) << with_text.error();
    auto base = prepare_base_icon(program_);
    ASSERT_TRUE(base);
    ScaledBaseCache cache;
    // The only difference between the two renders is an empty font list versus the default one.
    // The inequality shows the font list changes the badge.
    auto without_font = render_instance_icon({&cache, {}}, *base, false, "工", {0x3B, 0x82, 0xF6}, 96);
    auto with_font = render_instance_icon({&cache, fonts}, *base, false, "工", {0x3B, 0x82, 0xF6}, 96);
    ASSERT_TRUE(without_font && with_font);
    EXPECT_NE(*with_font, *without_font);
    auto png = encode_png(*with_font);
    ASSERT_TRUE(png);
    // The preview's data URL equals the PNG of the render with default fonts. So the preview draws
    // with those fonts, and "blue" gives the same picture as RGB 0x3B,0x82,0xF6.
    EXPECT_EQ(*with_text, png_data_url(*png));
}

}  // namespace
}  // namespace tessaro::icon
