#pragma once
// A whole file mapped read-only into memory. The pages belong to the file, not to the process's
// private memory, and only the parts that are read are brought in: large read-only files (fonts)
// cost almost nothing to open, however many users open them at once.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "core/fs.h"
#include "core/sys_error.h"

namespace tessaro::fs {

class MappedFile {
public:
    // Fails for a file that cannot be opened or mapped; an empty file cannot be mapped either.
    static std::expected<MappedFile, SysError> open(const Path& path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    void release();

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tessaro::fs
