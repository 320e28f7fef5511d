// Mappings of physical ranges. On the board "/dev/mem" is the physical
// address space; on a PC it is a sparse file under the system root that the
// board simulator maps at the same offsets.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cassert>
#include <cstdint>

#include "fpga/fpga.h"
#include "fpga_assert.h"
#include "kvpath/sysroot.h"

namespace {
constexpr size_t PAGE_SIZE = 4096;
}

extern "C" void* guarded_mmap(size_t len, int fd, uint64_t offset)
{
    // The guard pages turn a run past either end of the registers into an
    // immediate fault instead of a write into a neighbouring mapping.
    auto* guarded_region =
        static_cast<uint8_t*>(mmap(nullptr, len + 2 * PAGE_SIZE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    FPGA_REQUIRE(guarded_region != MAP_FAILED);
    void* map = mmap(guarded_region + PAGE_SIZE, len, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd,
                     static_cast<off_t>(offset));
    FPGA_REQUIRE(map == guarded_region + PAGE_SIZE);
    return map;
}

extern "C" volatile void* dev_mem_mmap(uint64_t phys, size_t len)
{
    const std::string path = kvpath::sysroot_path("/dev/mem");
    int fd = open(path.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
    FPGA_REQUIRE(fd >= 0);
    const size_t page_offset = phys & 0xFFF;
    size_t length = len + page_offset;
    const size_t end = length & 0xFFF;
    if (end != 0)
        length += PAGE_SIZE - end;
    auto* map = static_cast<uint8_t*>(guarded_mmap(length, fd, phys & ~uint64_t{0xFFF}));
    close(fd);
    return map + page_offset;
}
