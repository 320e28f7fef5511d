// Which board this is, what the board controller recorded about the last
// boot, and the service console's two log checks.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct console_output;

enum {
    KORVANE_SUBPRODUCT_UNKNOWN = 0,
    KORVANE_SUBPRODUCT_KORVANE = 1,
};

int get_product_rev(void);
int read_korvane_subproduct(void);
void set_korvane_subproduct(int sp);
int get_korvane_subproduct(void);
const char* get_product_name(void);
void print_product_information(void);

int get_hwmon_attr(const char* name, char* buf, size_t size);
void record_scratch_registers(void);
// Reads the controller's CPU crash log; it stays recorded until
// reset_cpu_crashlog.
int read_cpu_crashlog(char* buf, size_t size);
void reset_cpu_crashlog(void);
int print_boot_status(void);

int dmesg_run(struct console_output* console);
int hwmonlogparse(struct console_output* console);
char* config_read_line(const char* name, char* buf, size_t size);

extern char reg_scratch1[16];
extern char reg_scratch2[16];

#ifdef __cplusplus
}
#endif
