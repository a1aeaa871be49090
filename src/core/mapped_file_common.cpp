/*
 * Moves a mapping between MappedFile objects and leaves the source empty, so only one object ever
 * unmaps it.
 */
#include <utility>

#include "core/mapped_file.h"

namespace tessaro::fs {

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // The mapping held before is unmapped before the other object's mapping is taken.
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() { release(); }

}  // namespace tessaro::fs
