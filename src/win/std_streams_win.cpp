#include <windows.h>

#include <string>

#include "win/std_streams.h"

namespace tessaro::win {
namespace {

void write_line(DWORD which, std::string_view line) {
    HANDLE h = GetStdHandle(which);
    if (!h || h == INVALID_HANDLE_VALUE) return;
    std::string data(line);
    data += "\n";
    DWORD written = 0;
    WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    // Only a file on disk has buffers to flush; on a pipe the flush would wait until the reader has read
    // everything, and a line must never wait on whoever reads it.
    if (GetFileType(h) == FILE_TYPE_DISK) FlushFileBuffers(h);
}

}  // namespace

void write_stdout_line(std::string_view line) { write_line(STD_OUTPUT_HANDLE, line); }
void write_stderr_line(std::string_view line) { write_line(STD_ERROR_HANDLE, line); }

}  // namespace tessaro::win
