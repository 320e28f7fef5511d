#include "fpga/fpga_sprintf.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
constexpr char truncated_warning[] = "\nWARNING: OUTPUT TRUNCATED\n";
constexpr int reserved = sizeof(truncated_warning); // 28, with the terminator
} // namespace

extern "C" void fpga_sprintf(struct fpga_print_buffer* rec, const char* format, ...)
{
    if (rec == nullptr || rec->buf == nullptr || rec->len <= 0)
        return;
    int used = static_cast<int>(strnlen(rec->buf, static_cast<size_t>(rec->len)));
    int room = rec->len - used - reserved;
    if (room <= 0)
        return;
    va_list args;
    va_start(args, format);
    int wanted = vsnprintf(rec->buf + used, static_cast<size_t>(room), format, args);
    va_end(args);
    if (wanted >= room || wanted < 0) {
        if (rec->len - (reserved + 1) > 0)
            memcpy(rec->buf + rec->len - (reserved + 1), truncated_warning, reserved);
    }
}
