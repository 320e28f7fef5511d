// What the three statistics readers share: the buffer of one kind, its
// allocation from the physical-buffer driver, the cell addressing and the
// region check.
#pragma once

#include <sys/mman.h>

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "aaa-stats/aaa_stats.h"
#include "devops/devops.h"
#include "fpga/fpga.h"
#include "kv/require/require.h"

#define AAA_REQUIRE(cond, function) KV_REQUIRE(cond, #cond, "platform/platform/korvane/aaa-stats/common", function)

namespace aaa {

constexpr int BLOCKS = 8;
constexpr int HALF_COLUMNS = 39;
constexpr size_t ARRAY_BYTES = HALF_COLUMNS * AAA_GRID_HEIGHT * 4;
constexpr size_t PAGE_SIZE = 4096;
constexpr unsigned long PBUF_PHYS_ADDR = 0x80047000;
constexpr unsigned long PBUF_SYNC = 0x7001;
constexpr unsigned long PBUF_RELEASE = 0x7003;

const kv_devops* devops();

struct pbuf {
    int fd = -1;
    uint8_t* guarded_addr = nullptr;
    uint8_t* addr = nullptr;
    uint32_t phys = 0;
    size_t length = 0;
};

// Maps the kind's buffer between two inaccessible pages, so a stray read
// past either end faults, and learns its physical address.
inline void alloc_pbuf(pbuf* buffer, size_t length)
{
    buffer->length = length;
    buffer->fd = kv_dev_open(devops(), "/dev/pbuf", 02 /* O_RDWR */);
    AAA_REQUIRE(buffer->fd != -1, "alloc_pbuf");
    void* guarded = mmap(nullptr, length + 2 * PAGE_SIZE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    AAA_REQUIRE(guarded != MAP_FAILED, "alloc_pbuf");
    buffer->guarded_addr = static_cast<uint8_t*>(guarded);
    buffer->addr = static_cast<uint8_t*>(
        mmap(buffer->guarded_addr + PAGE_SIZE, length, PROT_READ, MAP_SHARED | MAP_FIXED, buffer->fd, 0));
    AAA_REQUIRE(buffer->addr == buffer->guarded_addr + PAGE_SIZE, "alloc_pbuf");
    uint32_t phys = 0;
    if (kv_dev_ioctl(devops(), buffer->fd, PBUF_PHYS_ADDR, &phys) != 0)
        AAA_REQUIRE(false, "alloc_pbuf");
    buffer->phys = phys;
}

void free_pbuf(pbuf* buffer);
void sync_pbuf(const pbuf* buffer, const char* function);
uint32_t crc_of(const uint8_t* data, size_t length);

// Array `array` (in buffer order) of block `block`.
inline size_t array_offset(int block, size_t block_bytes, int array)
{
    return static_cast<size_t>(block) * block_bytes + static_cast<size_t>(array) * ARRAY_BYTES;
}

// The value of cell (x, y) of `sensor` in a table of per-block arrays.
template <int N>
inline uint32_t cell(const uint32_t* const (&buffers)[BLOCKS][N], int array, int x, int y, int sensor)
{
    const int half = x >= HALF_COLUMNS ? 1 : 0;
    return buffers[2 * sensor + half][array][y * HALF_COLUMNS + (x - half * HALF_COLUMNS)];
}

// A region with at least one cell, inside the grid.
inline bool region_valid(const grid_section* r)
{
    return static_cast<uint32_t>(r->x) <= AAA_GRID_WIDTH - 1 && static_cast<uint32_t>(r->y) <= AAA_GRID_HEIGHT - 1 &&
           r->width >= 1 && r->height >= 1 && r->x + r->width <= AAA_GRID_WIDTH && r->y + r->height <= AAA_GRID_HEIGHT;
}

k90305_block stat_block(int first_slot, int block);

using Setter = void (*)(volatile uint32_t*, uint32_t);

// One kind of statistics: its buffer, the address of every array of its
// eight blocks, and the blocks themselves from `first_slot` on.
template <int N>
struct Kind {
    int first_slot;
    Setter setters[N];
    pbuf buffer{};
    const uint32_t* arrays[BLOCKS][N] = {};

    static constexpr size_t BLOCK_BYTES = N * ARRAY_BYTES;

    k90305_block block(int b) const { return stat_block(first_slot, b); }

    // The blocks start only once every address is in place.
    void init()
    {
        alloc_pbuf(&buffer, BLOCKS * BLOCK_BYTES);
        for (int b = 0; b < BLOCKS; ++b)
            for (int a = 0; a < N; ++a) {
                const size_t offset = array_offset(b, BLOCK_BYTES, a);
                arrays[b][a] = reinterpret_cast<const uint32_t*>(buffer.addr + offset);
                setters[a](block(b), buffer.phys + static_cast<uint32_t>(offset));
            }
    }
    void enable()
    {
        for (int b = 0; b < BLOCKS; ++b)
            ioset32(block(b), 0x00, 1);
    }
    void exit()
    {
        for (int b = 0; b < BLOCKS; ++b)
            ioclear32(block(b), 0x00, 1);
        free_pbuf(&buffer);
    }
    uint32_t crc(const char* sync_name)
    {
        sync_pbuf(&buffer, sync_name);
        return crc_of(buffer.addr, buffer.length);
    }
    uint32_t sensor_crc(int sensor, const char* sync_name)
    {
        sync_pbuf(&buffer, sync_name);
        return crc_of(buffer.addr + static_cast<size_t>(sensor) * 2 * BLOCK_BYTES, 2 * BLOCK_BYTES);
    }
    uint32_t at(int array, int x, int y, int sensor) const { return cell(arrays, array, x, y, sensor); }
    // Row `y` of one half of the grid (columns from half * HALF_COLUMNS on),
    // for readers that go through whole rows.
    const uint32_t* row(int array, int y, int sensor, int half) const
    {
        return arrays[2 * sensor + half][array] + y * HALF_COLUMNS;
    }
};

} // namespace aaa
