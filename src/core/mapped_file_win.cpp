/*
 * Opens an existing file read-only and maps the whole of it into memory as one read-only view. The
 * file and mapping handles close on return, while the view keeps the file mapped until release
 * unmaps it.
 */
#include <windows.h>

#include "core/mapped_file.h"
#include "core/win_handle.h"

namespace tessaro::fs {

std::expected<MappedFile, SysError> MappedFile::open(const Path& path) {
    Handle file(CreateFileW(extended_length_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::unexpected(last_sys_error());
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return std::unexpected(last_sys_error());
    // An empty file is refused with ERROR_FILE_INVALID before the mapping call, because a mapping
    // of length zero cannot be made.
    if (size.QuadPart <= 0) return std::unexpected(SysError{ERROR_FILE_INVALID});
    // The mapping and the view keep the file; the handles can go.
    Handle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping) return std::unexpected(last_sys_error());
    const void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
    if (!view) return std::unexpected(last_sys_error());
    return MappedFile(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(size.QuadPart));
}

void MappedFile::release() {
    // Clearing both fields after unmapping makes a second call do nothing.
    if (data_) UnmapViewOfFile(data_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace tessaro::fs
