/*
 * Implements the file operations with the wide Win32 calls, passing Path's UTF-16 native text
 * directly and reporting GetLastError codes. own_attributes, followed_attributes, real_path and
 * list_folder use the extended-length form, so long paths work there. read_all and open_followed
 * grant every share mode, so they never block a writer, a rename or a delete. open_followed
 * supplies the handle that followed_attributes and real_path query. SystemWritableFile owns one
 * handle until it closes it.
 */
#include <windows.h>

#include "core/fs.h"
#include "core/utf16.h"
#include "core/win_handle.h"

namespace tessaro::fs {
namespace {
// Wraps the thread's last error; it must be called before any other Win32 call can replace that
// error.
std::unexpected<SysError> last_error() { return std::unexpected(last_sys_error()); }

// A path holding a NUL cannot name anything; Win32 would silently cut it short instead.
bool has_nul(const Path& path) { return path.native().find(L'\0') != std::wstring::npos; }

Attributes from_win32(DWORD attrs) {
    return Attributes{
        .directory = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0,
        .reparse_point = (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0,
        .read_only = (attrs & FILE_ATTRIBUTE_READONLY) != 0,
        .hidden = (attrs & FILE_ATTRIBUTE_HIDDEN) != 0,
    };
}

// No unpaired surrogate: the name converts to UTF-8 exactly.
bool is_valid_utf16(std::wstring_view text) {
    // A high surrogate must be followed by a low one, and a low one may not stand alone: the pair
    // D83D DE00 passes, while D83D alone or DE00 alone fails.
    for (std::size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            // Skips the low half, which has already been checked.
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// The file or folder the path leads to, opened for its metadata only (links followed, as using it does).
Handle open_followed(const Path& path) {
    // FILE_READ_ATTRIBUTES with every share mode reads metadata without getting in other
    // processes' way; FILE_FLAG_BACKUP_SEMANTICS lets the call open folders as well as files.
    return Handle(CreateFileW(extended_length_path(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

Path full_path(const Path& path) {
    if (path.empty() || has_nul(path)) return path;
    // Asked with no buffer, the call returns the size it needs including the terminating NUL; the
    // second call returns the length without it.
    DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    DWORD got = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    // got at or past needed means the answer grew between the two calls, so the input is kept.
    if (got == 0 || got >= needed) return path;
    full.resize(got);
    // "…\Weixin.exe\.\" resolves to "…\Weixin.exe\": a trailing separator names nothing more (a drive's
    // root keeps its own).
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/') && full[full.size() - 2] != L':')
        full.pop_back();
    return Path(full);
}

std::optional<Attributes> own_attributes(const Path& path) {
    if (path.empty() || has_nul(path)) return std::nullopt;
    // GetFileAttributesW reports a link's own attributes; it does not follow it.
    DWORD attrs = GetFileAttributesW(extended_length_path(path).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return from_win32(attrs);
}

std::optional<Attributes> followed_attributes(const Path& path) {
    if (path.empty() || has_nul(path)) return std::nullopt;
    Handle file = open_followed(path);
    if (!file) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    // The attributes come from the object the handle reached, so a link reports its target's
    // attributes.
    if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    return from_win32(info.dwFileAttributes);
}

std::optional<Path> real_path(const Path& path) {
    if (path.empty() || has_nul(path)) return std::nullopt;
    Handle file = open_followed(path);
    if (!file) return std::nullopt;
    // Uses the same two-call sizing as full_path; FILE_NAME_NORMALIZED gives the name as the file
    // system stores it, and VOLUME_NAME_DOS gives a drive-letter form.
    DWORD needed = GetFinalPathNameByHandleW(file.get(), nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (needed == 0) return std::nullopt;
    std::wstring name(needed, L'\0');
    DWORD got = GetFinalPathNameByHandleW(file.get(), name.data(), needed, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (got == 0 || got >= needed) return std::nullopt;
    name.resize(got);
    return Path(name);
}

std::optional<std::vector<DirEntry>> list_folder(const Path& folder) {
    if (folder.empty() || has_nul(folder)) return std::nullopt;
    WIN32_FIND_DATAW data{};
    // The pattern folder\* matches every entry, and the extended-length form lets folders past
    // MAX_PATH be listed.
    std::wstring pattern = (extended_length_path(folder) / L"*").native();
    // FindExInfoBasic leaves out the short 8.3 names, which the listing does not use.
    FindHandle find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!find.valid()) return std::nullopt;
    std::vector<DirEntry> entries;
    do {
        std::wstring_view name(data.cFileName);
        // continue in a do-while jumps to its condition, so FindNextFileW still moves past . and
        // ..
        if (name == L"." || name == L"..") continue;
        // The attributes come from the listing itself and are the entry's own, with links not
        // followed; no further query is made, so no entry is left out here.
        entries.push_back(DirEntry{narrow(name), from_win32(data.dwFileAttributes), is_valid_utf16(name)});
    } while (FindNextFileW(find.get(), &data));
    // The loop ends when FindNextFileW fails. Only ERROR_NO_MORE_FILES is the normal end; any
    // other code means the listing broke off.
    if (GetLastError() != ERROR_NO_MORE_FILES) return std::nullopt;
    return entries;
}

bool has_metadata(const Path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0;
}

bool means_absent(SysError error) {
    return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND;
}

bool means_in_use(SysError error) {
    // Access denied is also what replacing a file that is open without FILE_SHARE_DELETE, or is
    // pending deletion, gives; a real lack of rights only costs the wait.
    return error.code == ERROR_SHARING_VIOLATION || error.code == ERROR_LOCK_VIOLATION ||
           error.code == ERROR_ACCESS_DENIED;
}

std::expected<bool, SysError> is_present(const Path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Success counts as present; of the failures, only the two absence codes give false.
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return true;
    SysError error = last_sys_error();
    if (means_absent(error)) return false;
    return std::unexpected(error);
}

std::expected<std::string, SysError> read_all(const Path& path) {
    // Every share mode is granted, so a reader never stops a writer, a rename or a delete of the
    // file.
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return last_error();
    std::string data;
    char buf[65536];
    for (;;) {
        DWORD got = 0;
        // A failed read returns the error, and the data read so far is dropped.
        if (!ReadFile(file.get(), buf, sizeof buf, &got, nullptr)) return last_error();
        // ReadFile reports zero bytes read at the end of the file.
        if (got == 0) break;
        data.append(buf, got);
    }
    return data;
}

namespace {

class SystemWritableFile final : public WritableFile {
public:
    explicit SystemWritableFile(Handle file) : file_(std::move(file)) {}

    std::expected<void, SysError> write(std::string_view data) override {
        while (!data.empty()) {
            // WriteFile takes a DWORD count, so the data goes out in pieces of at most 1 GiB (1 <<
            // 30); 3 GiB of data takes at least three calls.
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
            DWORD written = 0;
            if (!WriteFile(file_.get(), data.data(), chunk, &written, nullptr)) return last_error();
            // Only what was written is dropped from the front, so a short write loops for the
            // rest.
            data.remove_prefix(written);
        }
        return {};
    }
    std::expected<void, SysError> flush() override {
        if (!FlushFileBuffers(file_.get())) return last_error();
        return {};
    }
    std::expected<void, SysError> close() override {
        // release gives up the handle before CloseHandle, so the handle is closed once; after that
        // file_ is empty and a later close returns success.
        if (file_ && !CloseHandle(file_.release())) return last_error();
        return {};
    }

private:
    Handle file_;
};

}  // namespace

// CREATE_ALWAYS creates or truncates. Write sharing is withheld, so a second writer cannot open
// the file meanwhile, while readers and deletion still can.
std::expected<std::unique_ptr<WritableFile>, SysError> create_for_writing(const Path& path) {
    // Readers may hold the file open meanwhile (they see old, new or torn text, never block the write).
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return last_error();
    return std::make_unique<SystemWritableFile>(std::move(file));
}

// Builds the parents first by recursion, then the folder itself. An existing folder counts as
// success, and an existing non-folder at the name gives ERROR_ALREADY_EXISTS.
std::expected<void, SysError> create_directories(const Path& path) {
    if (path.empty()) return {};
    DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
        if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
        return std::unexpected(SysError{ERROR_ALREADY_EXISTS});
    }
    Path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
        if (auto made = fs::create_directories(parent); !made) return made;
    }
    // ERROR_ALREADY_EXISTS here means the folder appeared between the check and the call, which
    // counts as success.
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return last_error();
    return {};
}

std::expected<void, SysError> rename_replace(const Path& from, const Path& to) {
    // MOVEFILE_REPLACE_EXISTING lets the move overwrite the target, and MOVEFILE_WRITE_THROUGH
    // makes the call return only once the move is flushed to the disk.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return last_error();
    return {};
}

std::expected<void, SysError> remove_file(const Path& path) {
    if (!DeleteFileW(path.c_str())) return last_error();
    return {};
}

Path user_temp_folder() {
    using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
    // GetTempPath2W is looked up once at run time because not every system has it; when it is
    // missing, GetTempPathW is used.
    static const auto get_temp_path2 = reinterpret_cast<GetTempPath2>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    wchar_t buffer[MAX_PATH + 2];
    DWORD length = get_temp_path2 ? get_temp_path2(MAX_PATH + 2, buffer) : GetTempPathW(MAX_PATH + 2, buffer);
    // Zero is a failure, and a length past the buffer is the size that would be needed, so both
    // fall back to C:\Windows\Temp.
    if (length == 0 || length > MAX_PATH + 1) return Path(L"C:\\Windows\\Temp");
    // The length excludes the NUL.
    return Path(std::wstring(buffer, length));
}

}  // namespace tessaro::fs
