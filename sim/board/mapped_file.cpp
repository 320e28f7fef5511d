/*
 * Backs simulated device memory with ordinary files under the system root, mapped shared so that
 * other processes mapping the same file see the same contents. DeviceFile creates and sizes the
 * file, and map() hands out MappedRegion objects that own their mapping and unmap it when
 * destroyed. A region stays usable after its DeviceFile has closed the descriptor. Failures to
 * open, size or map a file are thrown as std::system_error.
 */
#include "board/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "kvpath/sysroot.h"

namespace board {

namespace {
constexpr uint64_t PAGE = 4096;

// Reads errno, so it belongs straight after the failed call, before another call can overwrite it.
[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}
} // namespace

MappedRegion::MappedRegion(void* map, size_t map_length, size_t page_offset)
    : map_(map), map_length_(map_length), base_(static_cast<uint8_t*>(map) + page_offset)
{
}

MappedRegion::~MappedRegion()
{
    if (map_)
        munmap(map_, map_length_);
}

// The source is left with a null map, so that only one object unmaps the pages.
MappedRegion::MappedRegion(MappedRegion&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)), map_length_(std::exchange(other.map_length_, 0)),
      base_(std::exchange(other.base_, nullptr))
{
}

MappedRegion& MappedRegion::operator=(MappedRegion&& other) noexcept
{
    if (this != &other) {
        if (map_)
            munmap(map_, map_length_);
        map_ = std::exchange(other.map_, nullptr);
        map_length_ = std::exchange(other.map_length_, 0);
        base_ = std::exchange(other.base_, nullptr);
    }
    return *this;
}

volatile uint32_t& MappedRegion::word(size_t offset) const
{
    return *reinterpret_cast<volatile uint32_t*>(base_ + offset);
}

void MappedRegion::fill(size_t offset, size_t length, uint32_t pattern) const
{
    // Whole words only: a length of 10 writes at offset + 0 and offset + 4 and leaves the last 2
    // bytes alone.
    for (size_t at = offset; at + 4 <= offset + length; at += 4)
        word(at) = pattern;
}

DeviceFile::DeviceFile(const std::string& logical, uint64_t size) : logical_(logical)
{
    const std::string path = kvpath::sysroot_path(logical);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        fail("open " + logical);
    struct stat st {};
    if (fstat(fd_, &st) != 0)
        fail("stat " + logical);
    // Growing only: a file that another process has mapped must never shrink
    // under it.
    if (static_cast<uint64_t>(st.st_size) < size && ftruncate(fd_, static_cast<off_t>(size)) != 0)
        fail("truncate " + logical);
}

DeviceFile::~DeviceFile()
{
    if (fd_ >= 0)
        close(fd_);
}

MappedRegion DeviceFile::map(uint64_t offset, size_t length) const
{
    // mmap() needs a page-aligned file offset. For offset 0x1010 and length 16 the mapping starts
    // at 0x1000, page_offset is 0x10, and map_length rounds 32 up to 4096.
    const uint64_t start = offset & ~(PAGE - 1);
    const size_t page_offset = static_cast<size_t>(offset - start);
    const size_t map_length = (page_offset + length + PAGE - 1) & ~(PAGE - 1);
    void* map = mmap(nullptr, map_length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(start));
    if (map == MAP_FAILED)
        fail("mmap " + logical_);
    return MappedRegion(map, map_length, page_offset);
}

void DeviceFile::zero(uint64_t offset, uint64_t length) const
{
    // The punched range reads as zeros, through existing mappings too, and the file keeps its
    // length.
    if (fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                  static_cast<off_t>(length)) == 0)
        return;
    // A file system without holes: write the zeros.
    MappedRegion region = map(offset, static_cast<size_t>(length));
    std::memset(region.bytes(), 0, static_cast<size_t>(length));
}

} // namespace board
