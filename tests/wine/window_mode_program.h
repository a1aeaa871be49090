#pragma once
// tessaro.exe (or a copy of it elsewhere) in window mode without a browser, with pipes for its
// standard input and output: it prints its page address there and runs until its input ends.
// `start_window_mode_as` starts it through run_with_env.exe, so that it gets the test's USERPROFILE
// and APPDATA (Wine would set its own).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/utf16.h"
#include "core/win_handle.h"
#include "started_process.h"
#include "wine_paths.h"

namespace tessaro::test {

struct WindowModeProgram {
    StartedProgram process;  // the launcher, whose job takes the program along when it is ended
    Handle input;            // closing it ends the program, as closing its window would
    Handle output;

    // Ends it that way and gives its exit code; the bound is only for a program that hangs.
    DWORD close() {
        input.reset();
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(process.get(), 120'000) == WAIT_OBJECT_0) GetExitCodeProcess(process.get(), &code);
        return code;
    }
};

inline std::string read_first_line(HANDLE pipe) {
    std::string line;
    char c;
    DWORD got = 0;
    while (ReadFile(pipe, &c, 1, &got, nullptr) && got == 1 && c != '\n') line += c;
    return line;
}

// Starts the command line (the program first) with pipes for its standard input and output.
inline WindowModeProgram start_with_pipes(const std::vector<std::string>& all) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in_r, in_w, out_r, out_w;
    CreatePipe(&in_r, &in_w, &inherit, 0);
    CreatePipe(&out_r, &out_w, &inherit, 0);
    SetHandleInformation(in_w, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
    std::wstring line = widen(join_windows_command_line(all));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_r;
    si.hStdOutput = out_w;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(widen(all[0]).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &si, &pi));
    CloseHandle(in_r);
    CloseHandle(out_w);
    CloseHandle(pi.hThread);
    return {StartedProgram(Handle(pi.hProcess)), Handle(in_w), Handle(out_r)};
}

inline WindowModeProgram start_window_mode_as(const std::string& home, const std::string& appdata,
                                              const std::string& program = built_program("tessaro.exe")) {
    return start_with_pipes({built_program("fixtures/run_with_env.exe"), "USERPROFILE=" + home, "APPDATA=" + appdata,
                             "TESSARO_WEBVIEW=none", "--", program});
}

}  // namespace tessaro::test
