// The bounded text sink of the register-map printers.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// A text buffer that the printers append to; `buf` always holds a
// NUL-terminated text of fewer than `len` bytes.
struct fpga_print_buffer {
    char* buf;
    int len;
};

typedef void (*fpga_sink)(struct fpga_print_buffer* rec, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Appends one formatted text. The last 28 bytes of the buffer are kept for
// "\nWARNING: OUTPUT TRUNCATED\n": the first text that does not fit ends the
// buffer with that warning, and nothing is appended after it.
void fpga_sprintf(struct fpga_print_buffer* rec, const char* format, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif
