// The icon file's layout, installing and removing instance icon files, the base-picture cache
// in the temporary folder, refresh_instance_icon and the preview command's body.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "icon/base_icon.h"
#include "icon/data_url.h"
#include "icon/icon_file_format.h"
#include "icon/icon_platform.h"
#include "icon/icon_preview.h"
#include "icon/icon_render.h"
#include "icon/instance_icon.h"
#include "icon/lanczos.h"
#include "icon_test_support.h"
#include "test_env.h"

namespace tessaro::icon {
namespace {

using test::pixel;

// Reads 4 little-endian bytes. Each char goes through unsigned char first, so bytes of 0x80 and
// above are not sign-extended; there is no bounds check.
std::uint32_t u32_at(const std::string& b, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])); };
    return byte(at) | (byte(at + 1) << 8) | (byte(at + 2) << 16) | (byte(at + 3) << 24);
}
// Keeps the low 16 bits of the little-endian read at that position.
std::uint32_t u16_at(const std::string& b, std::size_t at) { return u32_at(b + "\0\0", at) & 0xFFFF; }

// A failed decode records a test failure but returns an empty Image, so the caller's comparisons
// fail instead of crashing.
Image decode(std::string_view png) {
    auto image = decode_png(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    EXPECT_TRUE(image);
    return image ? *image : Image{};
}

// The frame of a given entry of an icon file's bytes.
Image frame_of(const std::string& ico, std::size_t entry) {
    // Directory entry i starts after the 6-byte header at 6 + 16 * i; its byte size is at +8 and
    // its data offset at +12.
    std::size_t at = 6 + 16 * entry;
    return decode(std::string_view(ico).substr(u32_at(ico, at + 12), u32_at(ico, at + 8)));
}

// Minimal decoder for the tests: each character adds 6 bits, and a byte is emitted once 8 or more
// are pending; it stops at the first '='. For example, "Zm9v" gives 'f' after Z and m, 'o' after
// 9, and 'o' after v.
std::string base64_decode(std::string_view text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        bits = (bits << 6) | static_cast<std::uint32_t>(alphabet.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// The directory is 6 + 7 * 16 = 118 bytes, so the first frame starts at offset 118 and each later
// frame starts where the previous one ended.
TEST(IconFileFormat, SevenPngFramesBehindA118ByteDirectory) {
    Image image = test::load_png(test::icon_fixture("base-256.png"));
    auto ico = encode_icon_file(image);
    ASSERT_TRUE(ico);
    EXPECT_EQ(u16_at(*ico, 0), 0u);
    EXPECT_EQ(u16_at(*ico, 2), 1u);
    EXPECT_EQ(u16_at(*ico, 4), 7u);
    std::uint32_t expected_offset = 118;
    for (std::size_t i = 0; i < kIconFrameSizes.size(); ++i) {
        std::size_t at = 6 + 16 * i;
        std::uint32_t side = kIconFrameSizes[i];
        // One byte cannot hold 256, so that side is stored as 0; smaller sides are stored as they
        // are.
        EXPECT_EQ(static_cast<unsigned char>((*ico)[at]), side == 256 ? 0u : side) << i;
        EXPECT_EQ(static_cast<unsigned char>((*ico)[at + 1]), side == 256 ? 0u : side) << i;
        EXPECT_EQ((*ico)[at + 2], 0);
        EXPECT_EQ((*ico)[at + 3], 0);
        EXPECT_EQ(u16_at(*ico, at + 4), 0u);   // planes
        EXPECT_EQ(u16_at(*ico, at + 6), 32u);  // bits per pixel
        EXPECT_EQ(u32_at(*ico, at + 12), expected_offset) << i;
        expected_offset += u32_at(*ico, at + 8);
        Image frame = frame_of(*ico, i);
        EXPECT_EQ(frame.width, side);
        EXPECT_EQ(frame.height, side);
    }
    EXPECT_EQ(ico->size(), expected_offset);  // the frames are back to back, nothing after
    // The last frame decodes to exactly the source picture.
    EXPECT_EQ(frame_of(*ico, 6), image);

    auto empty = encode_icon_file(Image{});
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().starts_with("生成图标失败：")) << empty.error();
    test::TempDir dir;
    // The parent folder does not exist, and write_icon_file is expected to fail here rather than
    // create it.
    auto unwritable = write_icon_file(dir.path() / "missing" / "x.ico", image);
    ASSERT_FALSE(unwritable);
    EXPECT_TRUE(unwritable.error().starts_with("写图标文件失败：")) << unwritable.error();
}

TEST(IconDataUrl, StandardBase64) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
    };
    for (const auto& [raw, encoded] : vectors) EXPECT_EQ(base64_encode(raw), encoded);
    EXPECT_EQ(png_data_url("foo"), "data:image/png;base64,Zm9v");
}

// Every test gets its own app-data scope; icons() is the "icons" folder under its data directory,
// and touch creates that folder if needed.
class InstanceIconFiles : public testing::Test {
protected:
    fs::Path icons() const { return app_data_.data_dir() / "icons"; }
    void touch(const char* name) {
        ASSERT_TRUE(fs::create_directories(icons()));
        ASSERT_TRUE(fs::write_all(icons() / name, "x"));
    }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(icons())) out.insert(fs::to_utf8(entry.path().filename()));
        return out;
    }
    test::ScopedAppData app_data_;
    // A solid, opaque 64x64 picture; the installed 256 frame is checked against its Lanczos3
    // enlargement.
    Image image_ = test::filled(64, 64, 0x07, 0xC1, 0x60, 255);
};

// Only files named "tq1-" + something + lowercase ".ico" are deleted. "tq1-7.ICO", the other id
// "tq12-", the .png file and a folder with a matching name all survive.
TEST_F(InstanceIconFiles, InstallReplacesOnlyTheInstancesLowerCaseIcoFiles) {
    for (const char* name : {"tq1-5.ico", "tq1-7.ICO", "tq12-9.ico", "tq1-8.png"}) touch(name);
    ASSERT_TRUE(fs::create_directories(icons() / "tq1-dir.ico"));  // cannot be deleted as a file: passed over

    // Milliseconds since the epoch, taken before and after the install, bracket the stamp in the
    // new file's name.
    auto before = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    auto path = install_instance_icon("tq1", image_);
    auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    ASSERT_TRUE(path) << path.error();

    std::string name = fs::to_utf8(path->filename());
    ASSERT_TRUE(name.starts_with("tq1-") && name.ends_with(".ico")) << name;
    // Strips "tq1-" (4 characters) and ".ico" (4 characters), leaving the millisecond stamp.
    long long stamp = std::stoll(name.substr(4, name.size() - 8));
    EXPECT_GE(stamp, before.count());
    EXPECT_LE(stamp, after.count());
    EXPECT_EQ(*path, icons() / name);
    EXPECT_EQ(names(), (std::set<std::string>{name, "tq1-7.ICO", "tq12-9.ico", "tq1-8.png", "tq1-dir.ico"}));
    auto written = fs::read_all(*path);
    ASSERT_TRUE(written);
    EXPECT_EQ(frame_of(*written, 6), *resize_lanczos3(image_, 256, 256));
}

TEST_F(InstanceIconFiles, RemovalWithoutKeepAndWithoutAFolder) {
    // Called before the icons folder exists, it must neither fail nor create anything.
    remove_old_instance_icons("tq1", std::nullopt);  // no folder: nothing happens
    for (const char* name : {"tq1-5.ico", "tq1-6.ico", "tq1-7.ICO", "tq12-9.ico", "tq1.ico", "xtq1-5.ico"}) touch(name);
    remove_old_instance_icons("tq1", std::nullopt);
    // Removal requires the "tq1-" prefix with a dash and lowercase ".ico", so "tq1.ico",
    // "xtq1-5.ico" and the uppercase file stay.
    EXPECT_EQ(names(), (std::set<std::string>{"tq1-7.ICO", "tq12-9.ico", "tq1.ico", "xtq1-5.ico"}));
}

TEST_F(InstanceIconFiles, InstallFailures) {
    ASSERT_TRUE(fs::create_directories(app_data_.data_dir()));
    // A plain file where the icons folder belongs makes the folder creation fail.
    ASSERT_TRUE(fs::write_all(icons(), "a file where the folder belongs"));
    auto blocked = install_instance_icon("tq1", image_);
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().starts_with("创建图标目录失败：")) << blocked.error();

    // APPDATA is taken away for the rest of this test, so the data directory cannot be found.
    test::ScopedEnv no_appdata("APPDATA", std::nullopt);
    auto no_data_folder = install_instance_icon("tq1", image_);
    ASSERT_FALSE(no_data_folder);
    EXPECT_EQ(no_data_folder.error(), "找不到应用数据目录（APPDATA）");
}

TEST_F(InstanceIconFiles, AnIdThatWouldLeadOutOfTheIconsFolderGetsNoFile) {
    // Separators, dot segments, a space and the empty id are all rejected before any folder is
    // created.
    for (const char* id : {"..\\x", "../x", "a b", ""}) {
        auto refused = install_instance_icon(id, image_);
        ASSERT_FALSE(refused) << id;
        EXPECT_EQ(refused.error(), kIdNotForFileName) << id;
    }
    EXPECT_FALSE(std::filesystem::exists(app_data_.data_dir())) << "nothing written anywhere";
}

// The temporary folder pointed at a scratch folder, with a program file and (optionally) a
// cached base picture in velmora-icon that is newer than it.
class WithTempFolder : public testing::Test {
protected:
    // The program file is dated an hour back, so a cache written now is newer than it until
    // set_age moves the cache's time.
    WithTempFolder() {
        auto program = temp_.path() / "Weixin.exe";
        EXPECT_TRUE(fs::write_all(program, "MZ"));
        std::filesystem::last_write_time(program, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        wechat_ = program;
    }
    fs::Path cache_folder() const { return temp_.path() / "velmora-icon"; }
    fs::Path cache_file() const { return cache_folder() / "base-cache.png"; }
    void seed_cache() {
        ASSERT_TRUE(fs::create_directories(cache_folder()));
        test::save_png(cache_file(), test::load_png(test::icon_fixture("base-256.png")));
    }
    // Sets the file's time to the program's time minus age; an age of 0 makes them equal.
    void set_age(const fs::Path& path, std::chrono::seconds age) {
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(wechat_) - age);
    }
    // Lists the work folders left inside the cache folder; after each call the tests expect none.
    std::vector<std::string> work_folders() const {
        std::vector<std::string> out;
        if (!std::filesystem::exists(cache_folder())) return out;
        for (const auto& entry : std::filesystem::directory_iterator(cache_folder()))
            if (entry.is_directory()) out.push_back(fs::to_utf8(entry.path().filename()));
        return out;
    }
    // The locator always reports the fake program file.
    WechatLocator finds_wechat() const {
        return [path = wechat_] { return std::optional<fs::Path>(path); };
    }

    test::TempDir temp_;
    // All three temporary-folder variables point at temp_, whichever one the lookup reads. They
    // are declared after temp_, so they are set after it exists and restored before it goes.
    test::ScopedEnv tmpdir_{"TMPDIR", temp_.utf8()};
    test::ScopedEnv tmp_{"TMP", temp_.utf8()};
    test::ScopedEnv temp_env_{"TEMP", temp_.utf8()};
    fs::Path wechat_;
};

using BaseIconCache = WithTempFolder;

TEST_F(BaseIconCache, ReusesACacheNotOlderThanTheProgram) {
    seed_cache();
    int extractions = 0;
    IconExtractor counting = [&](const fs::Path&, const fs::Path&) -> Status {
        ++extractions;
        return {};
    };
    // Equal times count as fresh, so the extractor must not run.
    set_age(cache_file(), std::chrono::seconds(0));  // equal times count as fresh
    auto path = prepare_base_icon_in(cache_folder(), wechat_, counting);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, cache_file());
    EXPECT_EQ(extractions, 0);
    EXPECT_EQ(base_icon_cache_folder(), cache_folder());
}

TEST_F(BaseIconCache, ReExtractsAnOlderCacheInItsOwnWorkFolder) {
    seed_cache();
    set_age(cache_file(), std::chrono::seconds(2));
    std::string work_name;
    IconExtractor writes = [&](const fs::Path& program, const fs::Path& output) -> Status {
        EXPECT_EQ(program, wechat_);
        EXPECT_EQ(output.filename(), "base.png");
        work_name = fs::to_utf8(output.parent_path().filename());
        EXPECT_TRUE(fs::write_all(output, "fresh"));
        return {};
    };
    // Reading the counter takes one value, so the extraction below uses the next one.
    std::uint32_t counter = take_base_icon_counter() + 1;
    auto path = prepare_base_icon_in(cache_folder(), wechat_, writes);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(fs::read_all(cache_file()).value_or(""), "fresh");
    // Work folders are named "<process id>-<counter>", and the extractor's output is base.png
    // inside that folder.
    EXPECT_EQ(work_name, std::to_string(current_process_id()) + "-" + std::to_string(counter));
    EXPECT_TRUE(work_folders().empty());
    // The next extraction takes the next value.
    set_age(cache_file(), std::chrono::seconds(2));
    ASSERT_TRUE(prepare_base_icon_in(cache_folder(), wechat_, writes));
    EXPECT_EQ(work_name, std::to_string(current_process_id()) + "-" + std::to_string(counter + 1));
    EXPECT_TRUE(work_folders().empty());
}

TEST_F(BaseIconCache, FailuresKeepTheOldCacheAndRemoveTheWorkFolder) {
    seed_cache();
    set_age(cache_file(), std::chrono::seconds(2));
    auto old = fs::read_all(cache_file());
    IconExtractor failing = [](const fs::Path&, const fs::Path& output) -> Status {
        EXPECT_TRUE(fs::write_all(output, "half"));
        // The extractor's error text comes back unchanged, the partly written output never reaches
        // the cache, and the work folder is removed.
        return fail("微信程序里没有找到图标");
    };
    auto result = prepare_base_icon_in(cache_folder(), wechat_, failing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "微信程序里没有找到图标");
    EXPECT_EQ(fs::read_all(cache_file()).value_or(""), old.value_or("?"));
    EXPECT_TRUE(work_folders().empty());

    // An extractor that reports success but writes no file makes the move onto the cache fail.
    IconExtractor writes_nothing = [](const fs::Path&, const fs::Path&) -> Status { return {}; };
    auto unmoved = prepare_base_icon_in(cache_folder(), wechat_, writes_nothing);
    ASSERT_FALSE(unmoved);
    EXPECT_TRUE(unmoved.error().starts_with("缓存底图失败：")) << unmoved.error();
    EXPECT_TRUE(work_folders().empty());
}

TEST_F(BaseIconCache, MissingProgramFailsBeforeCreatingAnything) {
    auto result = prepare_base_icon_in(cache_folder(), temp_.path() / "gone.exe",
                                       [](const fs::Path&, const fs::Path&) -> Status { return {}; });
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("读不到微信图标信息：")) << result.error();
    EXPECT_FALSE(std::filesystem::exists(cache_folder()));
}

// Eight threads extract at once. Each one's output path must differ, and all work folders must be
// gone afterwards.
TEST_F(BaseIconCache, ConcurrentExtractionsNeverShareAWorkFolder) {
    std::mutex mutex;
    std::set<fs::Path> outputs;
    IconExtractor records = [&](const fs::Path&, const fs::Path& output) -> Status {
        {
            std::lock_guard lock(mutex);
            outputs.insert(output);
        }
        EXPECT_TRUE(fs::write_all(output, "x"));
        return {};
    };
    // A program file from the future: no cache is ever fresh for it, so every call extracts.
    fs::Path future_program = temp_.path() / "future.exe";
    ASSERT_TRUE(fs::write_all(future_program, "MZ"));
    std::filesystem::last_write_time(future_program, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            auto result = prepare_base_icon_in(cache_folder(), future_program, records);
            EXPECT_TRUE(result) << result.error();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(outputs.size(), 8u);
    EXPECT_TRUE(work_folders().empty());
}

// A move that loses the race to another process waits with the in-process turn given up, so this
// process's other previews can move their pictures meanwhile.
TEST(BaseIconCacheMove, WaitsBetweenTriesWithoutHoldingTheTurn) {
    std::mutex turn;
    int renames = 0;
    std::vector<bool> turn_free_while_waiting;
    CacheMoveTools tools{&turn,
                         [&](const fs::Path&, const fs::Path&) -> std::expected<void, SysError> {
                             if (++renames < 3) return std::unexpected(SysError{5});  // held by the other process
                             return {};
                         },
                         [&](std::chrono::milliseconds) {
                             // Asked from another thread, as another preview would.
                             bool free = std::async(std::launch::async, [&] {
                                             bool got = turn.try_lock();
                                             if (got) turn.unlock();
                                             return got;
                                         }).get();
                             turn_free_while_waiting.push_back(free);
                         }};
    test::TempDir dir;
    EXPECT_TRUE(move_onto_cache(dir.path() / "base.png", dir.path() / "base-cache.png", 0, tools));
    EXPECT_EQ(renames, 3);
    // Both waits found the turn free, so it was released before each wait.
    EXPECT_EQ(turn_free_while_waiting, (std::vector<bool>{true, true}));
}

using IconPreview = WithTempFolder;

TEST_F(IconPreview, SizesAndTheDataUrl) {
    seed_cache();
    for (auto [asked, expected] : {std::pair<std::optional<std::uint32_t>, std::uint32_t>{std::nullopt, 256},
                                   {20, 48}, {1000, 512}, {96, 96}}) {
        auto url = preview_icon_body("工作号", "", "blue", asked, std::nullopt, finds_wechat());
        ASSERT_TRUE(url) << url.error();
        ASSERT_TRUE(url->starts_with("data:image/png;base64,"));
        // 22 is the length of the "data:image/png;base64," prefix.
        Image image = decode(base64_decode(std::string_view(*url).substr(22)));
        EXPECT_EQ(image.width, expected);
        EXPECT_EQ(image.height, expected);
    }
}

TEST_F(IconPreview, ArgumentsAsTheCommandReadsThem) {
    seed_cache();
    auto preview = [&](const std::string& name, const std::string& label, const std::string& color,
                       std::optional<std::string> mode) {
        auto url = preview_icon_body(name, label, color, 96, mode, finds_wechat());
        EXPECT_TRUE(url) << url.error();
        return url.value_or("");
    };
    std::string plain = preview("n", "A", "red", "none");
    std::string badged = preview("n", "A", "red", std::nullopt);
    EXPECT_NE(plain, badged);
    // Only mode "none" drops the badge; no mode, "text" and any other value all draw it.
    EXPECT_EQ(preview("n", "A", "red", "text"), badged);
    EXPECT_EQ(preview("n", "A", "red", "anything"), badged);
    EXPECT_EQ(preview("n", "B", "green", "none"), plain);  // no badge: label and colour do not matter
    // An unreadable colour gives the same picture as "blue".
    EXPECT_EQ(preview("n", "A", "#zzzzzz", std::nullopt), preview("n", "A", "blue", std::nullopt));
    // An empty label takes the name's first character, so "店铺号" draws the same badge as label "店".
    EXPECT_EQ(preview("店铺号", "", "blue", std::nullopt), preview("x", "店", "blue", std::nullopt));

    // The unbadged preview is exactly the base picture fitted to 96 and encoded as PNG.
    auto fitted = fitted_base_image(shared_scaled_base_cache(), cache_file(), 96);
    ASSERT_TRUE(fitted);
    auto png = encode_png(*fitted);
    EXPECT_EQ(plain, png_data_url(*png));
}

TEST_F(IconPreview, WithoutWechatNothingIsTouched) {
    // With no program found, it fails before any cache folder is created.
    auto url = preview_icon_body("n", "", "blue", std::nullopt, std::nullopt, [] { return std::optional<fs::Path>(); });
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error(), "没有找到官方微信，画不了图标");
    EXPECT_FALSE(std::filesystem::exists(cache_folder()));

    auto gone = preview_icon_body("n", "", "blue", std::nullopt, std::nullopt,
                                  [&] { return std::optional<fs::Path>(temp_.path() / "gone.exe"); });
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().starts_with("读不到微信图标信息：")) << gone.error();
    EXPECT_FALSE(std::filesystem::exists(cache_folder()));
}

// Adds an app-data scope on top of the temporary folder, so refresh_instance_icon can write its
// icon file.
class RefreshInstanceIcon : public WithTempFolder {
protected:
    test::ScopedAppData app_data_;
};

TEST_F(RefreshInstanceIcon, DrawsFromTheStoredSettingsAt256) {
    seed_cache();
    store::Instance instance;
    instance.id = "tq3";
    // The leading spaces are expected to be trimmed, leaving "店" as the label; "#FFFF00" parses to
    // the RGB bytes FF FF 00.
    instance.name = "  店铺号";
    instance.color = "#FFFF00";
    auto path = refresh_instance_icon(instance, finds_wechat());
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(path->parent_path(), app_data_.data_dir() / "icons");
    auto ico = fs::read_all(*path);
    ASSERT_TRUE(ico);
    // The 256 frame must equal a direct render with the same base, label and colour at 256.
    auto expected = render_instance_icon(cache_file(), false, "店", {0xFF, 0xFF, 0x00}, 256);
    ASSERT_TRUE(expected);
    EXPECT_EQ(frame_of(*ico, 6), *expected);

    instance.badge_mode = "none";
    auto plain_path = refresh_instance_icon(instance, finds_wechat());
    ASSERT_TRUE(plain_path);
    // Either the earlier file is gone, or the new install reused the same name in the same
    // millisecond.
    EXPECT_FALSE(std::filesystem::exists(*path) && *path != *plain_path);  // the older file is gone
    auto fitted = fitted_base_image(shared_scaled_base_cache(), cache_file(), 256);
    // With the badge turned off, the 256 frame is just the fitted base picture.
    EXPECT_EQ(frame_of(fs::read_all(*plain_path).value_or(""), 6), *fitted);

    auto none = refresh_instance_icon(instance, [] { return std::optional<fs::Path>(); });
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "没有找到官方微信，画不了图标");
}

}  // namespace
}  // namespace tessaro::icon
