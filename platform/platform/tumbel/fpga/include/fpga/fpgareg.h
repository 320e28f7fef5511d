// The second board's FPGA register window (one 32 MiB UIO map), its block
// table found by dotted name, and the partition pointers the accessors use.
// Process-global: one window, one table. Every block address is valid only
// between a successful fpgareg_init and fpgareg_release.
#pragma once

#include <stdint.h>

#include "fpga/fpga_sprintf.h"
#include "fpga/uio.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FPGAREG_WINDOW_SIZE 0x2000000
#define FPGA_ITEMS_MAX 200

typedef void (*fpga_info_printer)(void* block, struct fpga_print_buffer* rec, fpga_sink sink);
typedef void (*fpga_map_init)(void* block);

struct fpga_item {
    const char* name; // "mempmap.cam0.ipp.dzoom"; null in an empty row
    void* addr;
    const char* module; // the FPGA module's name
    uint8_t is_bus;
    int bus; // the row's group
    fpga_info_printer info;
    fpga_map_init init;
};

struct mempmap_front_ipp {
    void* bus;
    void* dig_gain;
    void* exp_stats;
    void* focus_stats;
    void* def_pix_cal;
    void* def_pix_corr;
    void* bilat_filter;
    void* front_ctrl;
    void* ma_temp_filter;
    void* noise_est;
    void* wb_stats;
};

struct mempmap_main_ipp {
    void* bus;
    void* gamma_corr;
    void* black_lvl_corr;
    void* colour_sat;
    void* colour_corr;
    void* img_mirror;
    void* csc_rgb2ycbcr;
    void* rt_noise_filter;
    void* main_ctrl;
    void* osd_overlay;
};

struct mempmap_ipp {
    void* bus;
    void* ipp_ctrl;
    void* raw_crop;
    void* dzoom;
    void* latency_meas;
    struct mempmap_main_ipp main_ipp;
    struct mempmap_front_ipp both_front_ipp;
    struct mempmap_front_ipp east_front_ipp;
    struct mempmap_front_ipp west_front_ipp;
};

struct mempmap_cam0 {
    void* bus;
    void* test_pattern;
    void* front_end;
    void* lens_led_pwm;
    void* noisefilter_rd_0;
    void* noisefilter_rd_1;
    void* noisefilter_wr_0;
    void* noisefilter_wr_1;
    void* osd_overlay_rd;
    void* raw_dump_wr;
    void* output_dump_wr;
    void* framebuffer_0;
    void* temp_sense;
    void* map_ddr3;
    struct mempmap_ipp ipp;
};

struct mempmap_partitions {
    void* bus;
    void* system_ctrl;
    void* sysid;
    void* hdmi_i2c;
    void* system_status;
    void* system_status2;
    void* emif;
    void* scratch_pad;
    void* uart_0;
    void* cpu_ram;
    void* zoom_ctrl;
    void* cam0_lm_i2c;
    void* cam0_pan_i2c;
    void* cam0_tilt_i2c;
    void* vp_test_pattern;
    void* cam0_sensor_spi;
    void* cam0_focus_pwm;
    void* cam0_iris_pwm;
    void* cam0_zoom_pwm;
    struct mempmap_cam0 cam0;
};

extern void* vaddr;
extern void* baseadr_top;
extern struct uio_params fpgareg_uio_params;
extern struct fpga_item fpga_items[FPGA_ITEMS_MAX];
extern int next_free_index;
extern struct mempmap_partitions mempmap;

// Maps the window of the UIO device "fpga_emif_registers" and builds the
// table; 0 also when already mapped, -1 on failure.
int fpgareg_init(void);
void fpgareg_release(void);
// Defaults of the camera's top-level blocks; -1 when not mapped.
int fpgareg_set_default(void);
int fpgareg_ipp_set_default(void);
int fpgareg_frontend_set_default(void);

void mempmap_init(void* top);
// 1 when the row exists (its initialiser has then run), 0 for a null or
// unknown name (logged with the name).
int mempmap_set_default(const char* name);
void mempmap_set_default_cam0_top(void);
// The row of a dotted name, -1 when none.
int mempmap_find(const char* name);
void* mempmap_get_reg_addrp(unsigned offset);
int mempmap_get_max_index(void);
const char* mempmap_get_name(int n);
const char* mempmap_get_ptr_name(int n);
void* mempmap_get_void_ptr(int n);
int mempmap_get_bus(int n);
int mempmap_is_bus(int n);
unsigned mempmap_get_offset(int n);
void mempmap_sprint_info(int n, char* buf, int len);

// The eleven interrupt flags of a block are register bits 0 to 10.
unsigned irq_conv_to_mask(unsigned flags);
unsigned irq_conv_from_mask(unsigned mask);

#ifdef __cplusplus
}
#endif
