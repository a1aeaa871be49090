/*
 * Maps a file read-only with mmap after fstat has checked its size.
 */
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/mapped_file.h"

namespace tessaro::fs {

std::expected<MappedFile, SysError> MappedFile::open(const Path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(SysError{errno});
    struct stat st {};
    // An empty file is refused with EINVAL, since mmap cannot map zero bytes.
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
        int code = errno != 0 ? errno : EINVAL;
        ::close(fd);
        return std::unexpected(SysError{st.st_size <= 0 ? EINVAL : code});
    }
    void* data = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    // errno is read before close can change it.
    int code = errno;
    ::close(fd);  // the mapping keeps the file
    if (data == MAP_FAILED) return std::unexpected(SysError{code});
    return MappedFile(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(st.st_size));
}

void MappedFile::release() {
    // munmap takes a non-const pointer; the pages were never writable.
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace tessaro::fs
