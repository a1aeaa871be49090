/*
 * Starts child processes on Windows. start_child makes inheritable copies of the requested
 * standard handles and passes only those through a PROC_THREAD_ATTRIBUTE_HANDLE_LIST. run_quietly
 * and run_captured build a ChildSpec from a program and its arguments, start it without a window
 * and wait for it. run_captured also connects pipes for output and error and drains them before
 * waiting. environment_block_with and command_line_of prepare the environment and the command line
 * that a ChildSpec carries.
 */
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <thread>

#include "core/command_line.h"
#include "win/child_process.h"
#include "core/utf16.h"

namespace tessaro::win {
namespace {

// Reads until ReadFile fails or gives zero bytes. A pipe whose write ends are all closed fails the
// read, which ends the loop.
std::string read_to_end(HANDLE pipe) {
    std::string data;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buf, sizeof buf, &got, nullptr) && got > 0) data.append(buf, got);
    return data;
}

// Win32 reports a missing handle as either null or INVALID_HANDLE_VALUE, so both count as no
// handle.
bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// An inheritable copy for one child; the original keeps its own inheritance flag, so no other
// child can pick it up.
Handle inheritable_copy(HANDLE handle) {
    if (!usable(handle)) return {};
    HANDLE copy = nullptr;
    // A failed duplicate yields an empty Handle. start_child then leaves that standard handle out
    // of the list rather than failing.
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return {};
    return Handle(copy);
}

struct AttributeListDeleter {
    void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
        DeleteProcThreadAttributeList(list);
        ::operator delete(list);
    }
};
using AttributeList = std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, AttributeListDeleter>;

// A list that allows the child to inherit exactly these handles.
std::expected<AttributeList, SysError> handle_list(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    // This first call, with a null list, only reports the size needed; its failure is expected.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    auto* raw = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(::operator new(size));
    if (!InitializeProcThreadAttributeList(raw, 1, 0, &size)) {
        SysError error = last_sys_error();
        ::operator delete(raw);
        return std::unexpected(error);
    }
    AttributeList list(raw);
    // The attribute refers to the array in `handles` rather than copying it, so that vector must
    // outlive the CreateProcessW call that uses the list.
    if (!UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size() * sizeof(HANDLE), nullptr, nullptr))
        return std::unexpected(last_sys_error());
    return list;
}

// NUL opened for reading gives an empty standard input: every read ends at once.
Handle null_device() {
    return Handle(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr));
}

}  // namespace

std::string system_program(const std::string& relative) {
    wchar_t dir[MAX_PATH];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    // When GetSystemDirectoryW fails or the path would not fit in MAX_PATH, the usual system
    // folder is used instead.
    std::string base = (n > 0 && n < MAX_PATH) ? narrow(std::wstring_view(dir, n)) : std::string("C:\\Windows\\System32");
    return base + "\\" + relative;
}

std::wstring command_line_of(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    // program is joined as the first argument, by the same quoting rule as args.
    return widen(join_windows_command_line(all));
}

// A handle the process lacks comes back null or invalid, and start_child skips it.
void share_own_std_handles(ChildSpec& plan) {
    plan.std_input = GetStdHandle(STD_INPUT_HANDLE);
    plan.std_output = GetStdHandle(STD_OUTPUT_HANDLE);
    plan.std_error = GetStdHandle(STD_ERROR_HANDLE);
}

std::wstring environment_block_with(const std::vector<std::pair<std::wstring, std::wstring>>& variables) {
    auto name_of = [](std::wstring_view entry) {
        // Entries such as "=C:=C:\\" keep their leading equals sign as part of the name.
        return entry.substr(0, entry.find(L'=', 1));
    };
    auto compare = [](std::wstring_view a, std::wstring_view b) {
        return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
    };
    std::vector<std::wstring> entries;
    if (wchar_t* ours = GetEnvironmentStringsW()) {
        // The block is a run of NUL-terminated strings that ends with an empty one, so the loop
        // stops at a string of length zero.
        for (const wchar_t* entry = ours; *entry; entry += wcslen(entry) + 1) {
            std::wstring_view text(entry);
            bool replaced = false;
            // Any of our entries whose name equals a given name, ignoring case, is dropped so the
            // given value replaces it; asking for PATH drops our Path.
            for (const auto& [name, value] : variables) replaced = replaced || compare(name_of(text), name) == CSTR_EQUAL;
            if (!replaced) entries.emplace_back(text);
        }
        FreeEnvironmentStringsW(ours);
    }
    // The new entries follow in the order given, so a name given twice appears twice.
    for (const auto& [name, value] : variables) entries.push_back(name + L"=" + value);
    // Sorted by name without regard to case, as Windows keeps its own blocks; the drive entries
    // that begin with "=" stay in front.
    std::stable_sort(entries.begin(), entries.end(), [&](const std::wstring& a, const std::wstring& b) {
        bool a_hidden = a.starts_with(L'='), b_hidden = b.starts_with(L'=');
        if (a_hidden != b_hidden) return a_hidden;
        // Two hidden entries compare equal, so stable_sort keeps their original order; visible
        // entries are ordered by name alone.
        return !a_hidden && compare(name_of(a), name_of(b)) == CSTR_LESS_THAN;
    });
    std::wstring block;
    // Each entry ends in NUL, and one more NUL closes the block.
    for (const std::wstring& entry : entries) block.append(entry).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

std::expected<Child, SysError> start_child(const ChildSpec& plan) {
    Handle input = inheritable_copy(plan.std_input);
    Handle output = inheritable_copy(plan.std_output);
    Handle error = inheritable_copy(plan.std_error);
    // Only the copies that exist go into the list. With none, no attribute list is made and
    // bInheritHandles is false, so the child inherits nothing.
    std::vector<HANDLE> inherited;
    for (const Handle* handle : {&input, &output, &error})
        if (*handle) inherited.push_back(handle->get());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    DWORD flags = plan.creation_flags;
    if (plan.environment) flags |= CREATE_UNICODE_ENVIRONMENT;
    AttributeList list;
    if (!inherited.empty()) {
        auto made = handle_list(inherited);
        if (!made) return std::unexpected(made.error());
        list = std::move(*made);
        startup.lpAttributeList = list.get();
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = input.get();
        startup.StartupInfo.hStdOutput = output.get();
        startup.StartupInfo.hStdError = error.get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    std::wstring command_line = plan.command_line;  // CreateProcessW may write into it
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(plan.application.c_str(), command_line.data(), nullptr, nullptr, !inherited.empty(), flags,
                        plan.environment ? const_cast<wchar_t*>(plan.environment->c_str()) : nullptr,
                        plan.working_folder.empty() ? nullptr : plan.working_folder.c_str(),
                        reinterpret_cast<STARTUPINFOW*>(&startup), &info))
        return std::unexpected(last_sys_error());
    Child child;
    child.process.reset(info.hProcess);
    child.thread.reset(info.hThread);
    child.pid = info.dwProcessId;
    return child;
}

std::expected<unsigned long, SysError> run_quietly(const std::wstring& program, const std::wstring& command_line) {
    ChildSpec plan;
    plan.application = program;
    plan.command_line = command_line;
    plan.creation_flags = CREATE_NO_WINDOW;
    auto child = start_child(plan);
    if (!child) return std::unexpected(child.error());
    WaitForSingleObject(child->process.get(), INFINITE);
    DWORD code = 0;
    // The exit code is read only after the process has ended; if GetExitCodeProcess fails, the
    // result stays 0.
    GetExitCodeProcess(child->process.get(), &code);
    return code;
}

std::expected<unsigned long, SysError> run_quietly(const std::string& program, const std::vector<std::string>& args) {
    return run_quietly(widen(program), command_line_of(program, args));
}

std::expected<Finished, SysError> run_captured(const std::string& program, const std::vector<std::string>& args,
                                               ErrorStream errors) {
    // Not inheritable: the child gets copies of the write ends made for it alone.
    HANDLE out_read_raw = nullptr, out_write_raw = nullptr;
    if (!CreatePipe(&out_read_raw, &out_write_raw, nullptr, 0)) return std::unexpected(last_sys_error());
    Handle out_read(out_read_raw), out_write(out_write_raw);
    Handle err_read, err_write;
    if (errors == ErrorStream::apart) {
        HANDLE err_read_raw = nullptr, err_write_raw = nullptr;
        if (!CreatePipe(&err_read_raw, &err_write_raw, nullptr, 0)) return std::unexpected(last_sys_error());
        err_read.reset(err_read_raw);
        err_write.reset(err_write_raw);
    }
    Handle null_in = null_device();

    ChildSpec plan;
    plan.application = widen(program);
    plan.command_line = command_line_of(program, args);
    plan.creation_flags = CREATE_NO_WINDOW;
    plan.std_input = null_in.get();
    plan.std_output = out_write.get();
    // With merged errors, both standard handles name the same pipe's write end; start_child still
    // makes a separate copy for each.
    plan.std_error = err_write ? err_write.get() : out_write.get();
    auto child = start_child(plan);
    if (!child) return std::unexpected(child.error());
    // Our write ends are released once the child holds its copies, so read_to_end sees the end of
    // each pipe when the child's copies close. Kept open, the reads would never end.
    out_write.reset();
    err_write.reset();
    Finished finished;
    // Two pipes are drained at once: a child that fills one while we wait on the other would hang.
    std::thread error_reader;
    if (err_read) error_reader = std::thread([&] { finished.error_output = read_to_end(err_read.get()); });
    // Output is read on this thread while errors are read on the other. Both reads finish only
    // when the child's side closes.
    finished.output = read_to_end(out_read.get());
    if (error_reader.joinable()) error_reader.join();
    // The wait comes after the reads, which end once the pipes close.
    WaitForSingleObject(child->process.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child->process.get(), &code);
    finished.exit_code = code;
    return finished;
}

}  // namespace tessaro::win
