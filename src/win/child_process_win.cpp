#include <windows.h>

#include <thread>

#include "core/command_line.h"
#include "win/child_process.h"
#include "win/handle.h"
#include "win/utf.h"

namespace tessaro::win {
namespace {

std::string read_to_end(HANDLE pipe) {
    std::string data;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buf, sizeof buf, &got, nullptr) && got > 0) data.append(buf, got);
    return data;
}

}  // namespace

std::string system_program(const std::string& relative) {
    wchar_t dir[MAX_PATH];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    std::string base = (n > 0 && n < MAX_PATH) ? narrow(std::wstring_view(dir, n)) : std::string("C:\\Windows\\System32");
    return base + "\\" + relative;
}

std::expected<Finished, SysError> run_captured(const std::string& program, const std::vector<std::string>& args,
                                               ErrorStream errors) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read_raw = nullptr, out_write_raw = nullptr;
    if (!CreatePipe(&out_read_raw, &out_write_raw, &inherit, 0)) return std::unexpected(last_sys_error());
    Handle out_read(out_read_raw), out_write(out_write_raw);
    SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
    Handle err_read, err_write;
    if (errors == ErrorStream::apart) {
        HANDLE err_read_raw = nullptr, err_write_raw = nullptr;
        if (!CreatePipe(&err_read_raw, &err_write_raw, &inherit, 0)) return std::unexpected(last_sys_error());
        err_read.reset(err_read_raw);
        err_write.reset(err_write_raw);
        SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
    } else {
        HANDLE dup = nullptr;
        DuplicateHandle(GetCurrentProcess(), out_write.get(), GetCurrentProcess(), &dup, 0, TRUE, DUPLICATE_SAME_ACCESS);
        err_write.reset(dup);
    }
    Handle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));

    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::wstring command_line = widen(join_windows_command_line(all));
    std::wstring application = widen(program);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null_in.get();
    si.hStdOutput = out_write.get();
    si.hStdError = err_write.get();
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi))
        return std::unexpected(last_sys_error());
    Handle process(pi.hProcess), thread(pi.hThread);
    out_write.reset();
    err_write.reset();
    Finished finished;
    // Two pipes are drained at once: a child that fills one while we wait on the other would hang.
    std::thread error_reader;
    if (err_read) error_reader = std::thread([&] { finished.error_output = read_to_end(err_read.get()); });
    finished.output = read_to_end(out_read.get());
    if (error_reader.joinable()) error_reader.join();
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    finished.exit_code = code;
    return finished;
}

}  // namespace tessaro::win
