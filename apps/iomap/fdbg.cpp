#include "fdbg.h"

#include <cstdio>
#include <cstring>

#include "fpga/fpgareg.h"

namespace {

bool begins_with(const char* text, const char* prefix)
{
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void fill(int n, fdbg_block_info* out)
{
    out->module = mempmap_get_name(n);
    out->partition = mempmap_get_ptr_name(n);
    out->offset = static_cast<int>(mempmap_get_offset(n));
    out->bus = mempmap_get_bus(n);
    mempmap_sprint_info(n, out->info, sizeof out->info);
}

} // namespace

extern "C" {

uint32_t fdbg_read_reg(unsigned offset)
{
    auto* reg = static_cast<volatile uint32_t*>(mempmap_get_reg_addrp(offset));
    return reg != nullptr ? *reg : 0;
}

void* fdbg_write_reg(unsigned offset, uint32_t value)
{
    auto* reg = static_cast<volatile uint32_t*>(mempmap_get_reg_addrp(offset));
    if (reg != nullptr)
        *reg = value;
    return const_cast<uint32_t*>(reg);
}

int fdbg_get_hits_ptrname(const char* prefix)
{
    const int rows = mempmap_get_max_index() + 1;
    if (prefix == nullptr)
        return rows;
    int hits = 0;
    for (int n = 0; n < rows; ++n)
        hits += begins_with(mempmap_get_ptr_name(n), prefix) ? 1 : 0;
    return hits;
}

const char* fdbg_search_ptrname(const char* prefix, int n, fdbg_block_info* out)
{
    std::memset(out, 0, sizeof *out);
    if (n <= 0)
        return nullptr;
    const int rows = mempmap_get_max_index() + 1;
    if (prefix == nullptr) {
        if (n > rows)
            return nullptr;
        fill(n - 1, out);
        return out->partition;
    }
    for (int row = 0; row < rows; ++row) {
        if (begins_with(mempmap_get_ptr_name(row), prefix) && --n == 0) {
            fill(row, out);
            return out->partition;
        }
    }
    return nullptr;
}

const char* fdbg_get_ptrname(const char* name, fdbg_block_info* out)
{
    std::memset(out, 0, sizeof *out);
    if (name == nullptr)
        return nullptr;
    const int rows = mempmap_get_max_index() + 1;
    for (int row = 0; row < rows; ++row) {
        const char* partition = mempmap_get_ptr_name(row);
        if (partition != nullptr && std::strcmp(partition, name) == 0) {
            fill(row, out);
            return out->partition;
        }
    }
    return nullptr;
}

void fdbg_get_reg_info(unsigned offset, char* buf, int len)
{
    if (buf == nullptr || len <= 0)
        return;
    std::memset(buf, 0, static_cast<size_t>(len));
    if (len <= 6)
        return;
    const int rows = mempmap_get_max_index() + 1;
    int best = -1;
    unsigned best_distance = 0;
    for (int row = 0; row < rows; ++row) {
        const unsigned block = mempmap_get_offset(row);
        if (mempmap_is_bus(row) || block > offset)
            continue;
        if (best < 0 || offset - block < best_distance) {
            best = row;
            best_distance = offset - block;
        }
    }
    void* reg = mempmap_get_reg_addrp(offset);
    if (best < 0 || reg == nullptr)
        return;
    char address[16];
    std::snprintf(address, sizeof address, "0x%08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(reg)));
    static char info[2048];
    mempmap_sprint_info(best, info, sizeof info);
    info[sizeof info - 1] = '\0';
    for (const char* line = info; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        const size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
        if (std::strncmp(line, address, 10) == 0) {
            if (length >= 21) {
                size_t copy = length - 11;
                if (copy > static_cast<size_t>(len - 1))
                    copy = static_cast<size_t>(len - 1);
                std::memcpy(buf, line + 11, copy);
            }
            return;
        }
        if (end == nullptr)
            break;
        line = end + 1;
    }
}

void write_scratch_pad_reg(uint32_t value)
{
    if (mempmap.scratch_pad != nullptr)
        *static_cast<volatile uint32_t*>(mempmap.scratch_pad) = value;
}

uint32_t read_scratch_pad_reg(void)
{
    return mempmap.scratch_pad != nullptr ? *static_cast<volatile uint32_t*>(mempmap.scratch_pad) : 0;
}

} // extern "C"
