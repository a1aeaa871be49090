// The no-font line goes to a standard error that a parent reads through a pipe.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <future>

#include "core/win_handle.h"
#include "icon/icon_platform.h"

namespace tessaro {
namespace {

// A parent that reads its child's standard error only later (or never while the child works) must
// not hold up a rendering: writing the line returns once the bytes are in the pipe.
TEST(ErrorLine, NeverWaitsForTheReaderOfAPipe) {
    HANDLE read_raw = nullptr, write_raw = nullptr;
    ASSERT_TRUE(CreatePipe(&read_raw, &write_raw, nullptr, 0));
    Handle read_end(read_raw), write_end(write_raw);
    HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, write_end.get());
    auto written = std::async(std::launch::async, [] { icon::write_error_line("[图标] 字体加载失败，只画彩色圆点：x"); });
    // It returns at once; the bound is only for a writer that waits for the reader.
    bool returned = written.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    SetStdHandle(STD_ERROR_HANDLE, saved);

    char buffer[256];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(read_end.get(), buffer, sizeof buffer, &got, nullptr));  // also frees a waiting writer
    written.wait();
    EXPECT_TRUE(returned) << "the line waited for the pipe's reader";
    EXPECT_EQ(std::string(buffer, got), "[图标] 字体加载失败，只画彩色圆点：x\n");
}

}  // namespace
}  // namespace tessaro
