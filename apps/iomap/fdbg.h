// Register lookup for the FPGA register tool: registers by byte offset into
// the mapped window, register blocks by their dotted partition name, and
// the description line of one register from its block's register map.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct fdbg_block_info {
    const char* module;    // "m00420_tempsense"
    const char* partition; // "cam0.temp_sense"
    int offset;            // of the block in the window
    int bus;
    char info[2048]; // the block's register list, one line per register
};

// 0 outside the window.
uint32_t fdbg_read_reg(unsigned offset);
// The mapped address written, null outside the window.
void* fdbg_write_reg(unsigned offset, uint32_t value);
// Rows whose partition name begins with prefix; all rows for null.
int fdbg_get_hits_ptrname(const char* prefix);
// The n-th (from 1) such row, or row n-1 for a null prefix.
const char* fdbg_search_ptrname(const char* prefix, int n, struct fdbg_block_info* out);
// The row of exactly that partition name.
const char* fdbg_get_ptrname(const char* name, struct fdbg_block_info* out);
void fdbg_get_reg_info(unsigned offset, char* buf, int len);
void write_scratch_pad_reg(uint32_t value);
uint32_t read_scratch_pad_reg(void);

#ifdef __cplusplus
}
#endif
