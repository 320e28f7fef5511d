// The EDID and CEA-861 parser: a display sends its blocks over the cable.
// Each block's checksum is made to fit, so the input reaches the parsing
// rather than the check; the whole list is then printed and walked, and
// the first bytes also feed the GTF calculation.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "comcore/console_output.h"
#include "edid/edid.h"

namespace {

int print_nowhere(console_output*, const char* format, va_list args)
{
    char buffer[512];
    return std::vsnprintf(buffer, sizeof buffer, format, args);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t max_blocks = 8;
    edid* list = nullptr;
    int err = 0;
    uint8_t block[EDID_BLOCK_SIZE];
    for (size_t n = 0; n < max_blocks && (n + 1) * EDID_BLOCK_SIZE <= size && err == 0; ++n) {
        std::memcpy(block, data + n * EDID_BLOCK_SIZE, EDID_BLOCK_SIZE);
        uint8_t sum = 0;
        for (int i = 0; i < EDID_BLOCK_SIZE - 1; ++i)
            sum = static_cast<uint8_t>(sum + block[i]);
        block[EDID_BLOCK_SIZE - 1] = static_cast<uint8_t>(0x100 - sum);
        list = edid_add_new_block(list, block, static_cast<int>(n), &err);
    }
    console_output console = {print_nowhere, nullptr, nullptr, 0, 0};
    edid_print(&console, list);
    for (int n = 0; edid_get_dtd(list, n) != nullptr; ++n)
        print_detailed_timing_descriptor(&console, edid_get_dtd(list, n));
    for (int n = 0; n < 64; ++n)
        (void)edid_get_svd_format(list, n);
    (void)edid_get_monitor_name(list);
    edid* copy = edid_copy(list);
    edid_delete(copy);
    edid_delete(list);

    int32_t args[7] = {};
    std::memcpy(args, data, std::min(size, sizeof args));
    int32_t out[EDID_GTF_OUTPUTS];
    (void)edid_calc_gtf_timings(args[0], args[1], args[2], args[3], args[4], args[5], args[6], out);
    return 0;
}
