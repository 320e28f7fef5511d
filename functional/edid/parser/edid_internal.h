// Layout of one parsed block: the record, then its sections, each aligned
// for its items, in one zero-filled allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "edid/edid.h"

namespace edid_detail {

struct Layout {
    size_t size;

    explicit Layout(size_t record) : size(record) {}

    // Reserves `count` items of `item` bytes and returns the offset.
    uint32_t reserve(edid_section& section, uint32_t count, size_t item)
    {
        size = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
        section.count = count;
        section.offset = static_cast<uint32_t>(size);
        size += count * item;
        return section.offset;
    }
};

template <typename T>
T* items(edid* block, const edid_section& section)
{
    return reinterpret_cast<T*>(reinterpret_cast<char*>(block) + section.offset);
}

template <typename T>
const T* items(const edid* block, const edid_section& section)
{
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(block) + section.offset);
}

// Item n of a section, null for a negative or past-the-end n.
template <typename T>
const T* item_at(const edid* block, const edid_section& section, int n)
{
    if (n < 0 || static_cast<uint32_t>(n) >= section.count)
        return nullptr;
    return items<T>(block, section) + n;
}

// One zero-filled allocation of `size` bytes with the common header set.
edid* allocate_block(uint32_t tag, size_t size);

const char* yes_no(int flag);

} // namespace edid_detail
