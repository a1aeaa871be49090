/*
 * Tests the desktop-shortcut helpers for one instance id: the marker bytes that show a shortcut
 * was written by this program, the hex text of result codes, and the create, update and remove
 * flow. The flow runs against a ShortcutSteps whose callbacks are fixture lambdas. They use a
 * temporary folder as the desktop and record each ShellLinkSpec handed to the writer, each shell
 * notification and every path checked, read or removed. The default writer stores the arguments as
 * counted UTF-16LE text, so the marker check on disk finds them as it would in a real shortcut.
 * Each test then asserts on those records.
 */
#include "runtime/shortcuts.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "test_env.h"

namespace tessaro::runtime {
namespace {

// Widens each byte to a UTF-16LE code unit by appending a zero high byte, so "ab" becomes
// 'a',0,'b',0; this is only right for 7-bit input, which is all the tests pass.
std::string utf16le(std::string_view ascii) {
    std::string bytes;
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// A 16-bit character count, as a shortcut file puts it before each of its texts.
std::string counted(std::string_view ascii) {
    // The count goes low byte first, then high byte: "--launch tq1" has 12 characters, so the
    // result starts 0x0C,0x00 and is 26 bytes long.
    return std::string{static_cast<char>(ascii.size() & 0xFF), static_cast<char>(ascii.size() >> 8)} + utf16le(ascii);
}

// The marker must stand alone. Matches followed by a space, a NUL unit, the end of the data or the
// count of a following text are accepted, and so are matches at odd offsets. A longer id such as
// tq12, a following '-' or '_', 8-bit text and empty data are rejected. A later standalone match
// is enough even when an earlier one is not.
TEST(ShortcutMarker, IsTheWholeLaunchTextOfTheId) {
    EXPECT_EQ(shortcut_marker("tq2"), utf16le("--launch tq2"));
    struct Case {
        const char* what;
        std::string bytes;
        bool carries;
    };
    const Case cases[] = {
        {"at the very end", "junk" + utf16le("--launch tq1"), true},
        {"followed by a space", utf16le("--launch tq1 --x"), true},
        {"followed by a NUL unit", utf16le("--launch tq1") + std::string(2, '\0'), true},
        {"at an odd offset", "x" + utf16le("--launch tq1") + utf16le(" "), true},
        {"another id that begins the same", utf16le("--launch tq12"), false},
        {"followed by - or _", utf16le("--launch tq1-") + utf16le("--launch tq1_"), false},
        {"counted text, then a count that reads as a letter", "\x10\x00" + counted("--launch tq1") + counted("O:\\icon"), true},
        {"counted text of another id", counted("--launch tq12") + counted("O:\\icon"), false},
        {"a later occurrence that stands alone", utf16le("--launch tq12 --launch tq1"), true},
        {"8-bit text", "--launch tq1", false},
        {"nothing", "", false},
    };
    // Each case's description is streamed into the failure message, so a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(bytes_carry_marker(c.bytes, "tq1"), c.carries) << c.what;
}

// The text is "0x" plus lowercase hex with no leading zeros, so 0x2A gives "0x2a" and zero gives
// "0x0".
TEST(ShortcutMarker, HresultTextIsLowerCaseHexWithoutPadding) {
    EXPECT_EQ(hresult_text(0x80070005u), "0x80070005");
    EXPECT_EQ(hresult_text(0x8000FFFFu), "0x8000ffff");
    EXPECT_EQ(hresult_text(0), "0x0");
    EXPECT_EQ(hresult_text(0x2A), "0x2a");
}

// The shortcut flow with the shell replaced: the writer puts the arguments into the file the
// way a shortcut file holds them.
class CreateShortcut : public testing::Test {
protected:
    // Every step is routed through a member, so a test can change exe_, wechat_ or writer_ before
    // calling the flow. The desktop folder is created first because the default writer writes into
    // it.
    CreateShortcut() {
        std::filesystem::create_directories(desktop());
        steps_.desktop_folder = [this] { return std::optional<fs::Path>(desktop()); };
        steps_.own_exe = [this]() -> Result<fs::Path> { return exe_; };
        steps_.find_wechat = [this] { return wechat_; };
        // Builds a fixed string around the instance id, so the spec's app_id can be compared
        // exactly.
        steps_.app_id = [](std::string_view id) { return "Ostrell.Tessaro." + std::string(id) + ".77"; };
        // The spec is recorded before the write is attempted, so it is kept even when the writer
        // then fails; a writer_ set by a test replaces the default file write.
        steps_.write_link = [this](const ShellLinkSpec& plan) -> Status {
            specs_.push_back(plan);
            if (writer_) return writer_(plan);
            // The file holds a short header and then the arguments as counted text, which is all
            // the marker check needs to find the launch switch.
            if (auto written = fs::write_all(fs::from_utf8(plan.link_path), "L\0\0\0" + counted(plan.arguments)); !written)
                return fail("write failed");
            return {};
        };
        // Events are kept in call order, so tests can assert the exact sequence of create, update
        // and delete.
        steps_.notify = [this](std::uint32_t event, const fs::Path& path) { events_.emplace_back(event, path); };
        // The machine's own files, with every path the flow touches written down.
        steps_.exists = [this](const fs::Path& path) {
            // Every path the flow examines is logged; the device-name test relies on this list
            // staying empty.
            touched_.push_back(path);
            return fs::has_metadata(path);
        };
        steps_.read_file = [this](const fs::Path& path) -> std::optional<std::string> {
            touched_.push_back(path);
            auto bytes = fs::read_all(path);
            // A read error is reported as no content, not as an exception.
            return bytes ? std::optional<std::string>(*bytes) : std::nullopt;
        };
        steps_.remove_file = [this](const fs::Path& path) {
            touched_.push_back(path);
            return fs::remove_file(path).has_value();
        };
    }

    fs::Path desktop() const { return root_.path() / "Desktop"; }
    // The shortcut path is the UTF-8 name plus ".lnk", directly under the desktop folder.
    fs::Path link(const std::string& name) const { return desktop() / fs::from_utf8(name + ".lnk"); }

    test::TempDir root_;
    fs::Path exe_ = root_.path() / "app" / "tessaro.exe";
    // Stays empty unless a test sets it, so the icon fallback goes to the program's own path.
    std::optional<fs::Path> wechat_;
    // When empty, the default file write in write_link is used.
    std::function<Status(const ShellLinkSpec&)> writer_;
    ShortcutSteps steps_;
    std::vector<ShellLinkSpec> specs_;
    std::vector<std::pair<std::uint32_t, fs::Path>> events_;
    std::vector<fs::Path> touched_;
};

// The first write raises a Create event, and each later write to the same name raises UpdateItem.
// Removal raises Delete once; a second removal finds nothing and raises no event. After the write,
// the file counts as this instance's own, so its name is not reported as taken.
TEST_F(CreateShortcut, WritesTheSpecThenUpdatesInPlaceAndRemovesItsOwn) {
    const std::string name = "\xE5\xB7\xA5\xE4\xBD\x9C";  // 工作
    const fs::Path icon = root_.path() / "icons" / "tq2-5.ico";
    ASSERT_TRUE(create_instance_shortcut("tq2", name, icon, steps_).has_value());
    ASSERT_EQ(specs_.size(), 1u);
    const ShellLinkSpec& plan = specs_[0];
    EXPECT_EQ(plan.link_path, fs::to_utf8(link(name)));
    EXPECT_EQ(plan.target, fs::to_utf8(exe_));
    EXPECT_EQ(plan.arguments, "--launch tq2");
    EXPECT_EQ(plan.working_dir, fs::to_utf8(exe_.parent_path()));
    EXPECT_EQ(plan.icon_location, fs::to_utf8(icon));
    EXPECT_EQ(plan.description, "Tessaro\xE5\x88\x86\xE8\xBA\xAB\xE3\x80\x8C" + name + "\xE3\x80\x8D");
    EXPECT_EQ(plan.app_id, "Ostrell.Tessaro.tq2.77");
    EXPECT_TRUE(has_own_shortcut("tq2", name, steps_));
    EXPECT_FALSE(shortcut_name_taken("tq2", name, steps_));

    // Without an icon file: WeChat's program, else the program's own.
    wechat_ = root_.path() / "WeChat" / "Weixin.exe";
    // With no icon given, the icon location falls back to the path find_wechat returns.
    ASSERT_TRUE(create_instance_shortcut("tq2", name, std::nullopt, steps_).has_value());
    EXPECT_EQ(specs_.back().icon_location, fs::to_utf8(*wechat_));
    wechat_.reset();
    // With neither an icon nor a found program, the icon is the program's own path.
    ASSERT_TRUE(create_instance_shortcut("tq2", name, std::nullopt, steps_).has_value());
    EXPECT_EQ(specs_.back().icon_location, fs::to_utf8(exe_));

    remove_instance_shortcut("tq2", name, steps_);
    EXPECT_FALSE(fs::has_metadata(link(name)));
    remove_instance_shortcut("tq2", name, steps_);  // nothing left to remove: no event
    EXPECT_EQ(events_, (std::vector<std::pair<std::uint32_t, fs::Path>>{{kShellEventCreate, link(name)},
                                                                         {kShellEventUpdateItem, link(name)},
                                                                         {kShellEventUpdateItem, link(name)},
                                                                         {kShellEventDelete, link(name)}}));
}

// A hand-made file and a file carrying the marker of tq12 both count as foreign for tq1. Their
// names are reported taken, creation is refused, removal leaves them untouched, and no spec is
// written and no event is raised.
TEST_F(CreateShortcut, NeverTouchesAFileItDidNotWrite) {
    ASSERT_TRUE(fs::write_all(link("Work"), "made by hand").has_value());
    ASSERT_TRUE(fs::write_all(link("Twelve"), counted("--launch tq12")).has_value());
    for (const char* name : {"Work", "Twelve"}) {
        EXPECT_FALSE(has_own_shortcut("tq1", name, steps_)) << name;
        EXPECT_TRUE(shortcut_name_taken("tq1", name, steps_)) << name;
        EXPECT_EQ(create_instance_shortcut("tq1", name, std::nullopt, steps_).error(),
                  "桌面上已经有一个叫「" + std::string(name) +
                      "」的快捷方式，不是Tessaro放的，没有覆盖它。可以先把它改个名再试");
        remove_instance_shortcut("tq1", name, steps_);
    }
    EXPECT_EQ(*fs::read_all(link("Work")), "made by hand");
    EXPECT_EQ(*fs::read_all(link("Twelve")), counted("--launch tq12"));
    EXPECT_TRUE(specs_.empty());
    EXPECT_TRUE(events_.empty());

    // Once the user renames that file, the name is free.
    ASSERT_TRUE(fs::rename_replace(link("Work"), link("Work (mine)")).has_value());
    // After the rename, creating the shortcut raises only Create, because no file stood at the
    // name.
    EXPECT_FALSE(shortcut_name_taken("tq1", "Work", steps_));
    ASSERT_TRUE(create_instance_shortcut("tq1", "Work", std::nullopt, steps_).has_value());
    EXPECT_EQ(events_, (std::vector<std::pair<std::uint32_t, fs::Path>>{{kShellEventCreate, link("Work")}}));
}

// A writer that throws yields a fixed message instead of an escaping exception. A refusal from the
// shell passes its own text through. A write that reports success but leaves no marker is caught
// by reading the file back. None of these cases raises an event.
TEST_F(CreateShortcut, FailuresOfTheWriterAndTheCheckOnDisk) {
    struct Case {
        const char* what;
        std::function<Status(const ShellLinkSpec&)> writer;
        std::string error;
    };
    const Case cases[] = {
        {"the writer's thread ends abnormally",
         [](const ShellLinkSpec&) -> Status { throw std::runtime_error("boom"); }, "创建快捷方式中断"},
        {"the shell refuses", [](const ShellLinkSpec&) -> Status { return fail("保存快捷方式失败（系统接口返回 0x80070005）"); },
         "保存快捷方式失败（系统接口返回 0x80070005）"},
        {"saved without the marker",
         [](const ShellLinkSpec& plan) -> Status {
             (void)fs::write_all(fs::from_utf8(plan.link_path), "L");
             // Success is reported even though the file has no marker, so only the check on disk
             // can catch it.
             return {};
         },
         "桌面快捷方式没放成，请再点一次「创建快捷方式」"},
    };
    for (const Case& c : cases) {
        // writer_ is overwritten in each iteration, so each case runs with its own writer only.
        writer_ = c.writer;
        auto created = create_instance_shortcut("tq3", "Three", std::nullopt, steps_);
        ASSERT_FALSE(created.has_value()) << c.what;
        EXPECT_EQ(created.error(), c.error) << c.what;
    }
    EXPECT_TRUE(events_.empty());

    // A failure to locate the program aborts the flow, and its text is appended after a fixed
    // prefix.
    steps_.own_exe = []() -> Result<fs::Path> { return fail("拒绝访问。 (os error 5)"); };
    EXPECT_EQ(create_instance_shortcut("tq3", "Other", std::nullopt, steps_).error(),
              "找不到Tessaro自己的位置：拒绝访问。 (os error 5)");
}

#ifdef _WIN32
// A lone low surrogate (0xDC00) in the folder name cannot be written as UTF-8. The target, working
// folder and icon strings each carry U+FFFD (EF BF BD) in its place.
TEST_F(CreateShortcut, PathsThatAreNotValidUnicodeReachTheShellWithReplacementCharacters) {
    std::wstring odd = (root_.path() / "app").native();
    odd.push_back(wchar_t(0xDC00));
    exe_ = fs::Path(odd) / "tessaro.exe";
    const fs::Path icon = fs::Path(odd) / "tq2-5.ico";
    ASSERT_TRUE(create_instance_shortcut("tq2", "Two", icon, steps_).has_value());
    const std::string folder = fs::to_utf8(root_.path() / "app") + "\xEF\xBF\xBD";
    EXPECT_EQ(specs_.back().target, folder + "\\tessaro.exe");
    EXPECT_EQ(specs_.back().working_dir, folder);
    EXPECT_EQ(specs_.back().icon_location, folder + "\\tq2-5.ico");
}
#endif

// Separators, a drive colon and ".." all give no path. The name is then not reported taken, and
// creation fails with the path-symbol error before any spec is written.
TEST_F(CreateShortcut, ANameThatLeadsOutOfTheDesktopIsNoShortcutName) {
    for (const char* name : {"..\\Start", "a/b", "C:x", ".."}) {
        EXPECT_EQ(desktop_shortcut_path(name, steps_), std::nullopt) << name;
        EXPECT_FALSE(shortcut_name_taken("tq2", name, steps_)) << name;
        EXPECT_EQ(create_instance_shortcut("tq2", name, std::nullopt, steps_).error(),
                  "分身名称里有路径符号，不能用作快捷方式的文件名")
            << name;
    }
    EXPECT_TRUE(specs_.empty());
}

// Windows opens a device for these names wherever they stand in a path, before Windows 11 even with an
// extension: reading "<Desktop>\COM3.lnk" could wait for ever on a serial port, and writing it would send
// the shortcut's bytes there. Such a name has no shortcut path, and no file is ever looked at for it.
TEST_F(CreateShortcut, ADeviceNameHasNoShortcutPathAndNoFileIsTouched) {
    // A name counts as a device name whatever its letter case, and also with an extension,
    // trailing dots or spaces, or another form of the digit.
    const char* devices[] = {"CON", "con.txt", "Com3 ..", "LPT9", "nul", "Prn.a.b", "aux  ", "COM1", "lpt5.lnk",
                             "COM\xC2\xB9", "lpt\xC2\xB3.x", "CONIN$", "conout$."};
    for (const char* name : devices) {
        EXPECT_EQ(desktop_shortcut_path(name, steps_), std::nullopt) << name;
        EXPECT_FALSE(has_own_shortcut("tq2", name, steps_)) << name;
        EXPECT_FALSE(shortcut_name_taken("tq2", name, steps_)) << name;
        auto made = create_instance_shortcut("tq2", name, std::nullopt, steps_);
        // A success is turned into the text "written", so a wrongly accepted name fails the
        // comparison with a readable message.
        EXPECT_EQ(made ? "written" : made.error(), "分身名称是 Windows 保留的设备名，不能用作快捷方式的文件名") << name;
        remove_instance_shortcut("tq2", name, steps_);
    }
    // An empty touched_ list shows that the refusal comes before any exists, read or remove step.
    EXPECT_TRUE(touched_.empty());
    EXPECT_TRUE(specs_.empty());
    EXPECT_TRUE(events_.empty());

    // Names that only look like one are ordinary file names.
    for (const char* name : {"COM0", "LPT10", "CONSOLE", "NULL", "COM", "AUX-2", "CON_1", "COM\xE2\x81\xB4", "X.CON"}) {
        EXPECT_EQ(desktop_shortcut_path(name, steps_), link(name)) << name;
        EXPECT_TRUE(create_instance_shortcut("tq2", name, std::nullopt, steps_).has_value()) << name;
        EXPECT_TRUE(has_own_shortcut("tq2", name, steps_)) << name;
    }
}

}  // namespace
}  // namespace tessaro::runtime
