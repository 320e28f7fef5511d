#include "fpga/fpgareg.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>

#include "eventlog/eventlog.h"
#include "fpga/regmaps.h"

void* vaddr = nullptr;
void* baseadr_top = nullptr;
struct uio_params fpgareg_uio_params;
struct fpga_item fpga_items[FPGA_ITEMS_MAX];
int next_free_index = 0;
struct mempmap_partitions mempmap;

namespace {

#define REGMAP(X) info_init_##X##_memmap_package_vhd_regmap, init_##X##_memmap_package_vhd_regmap
#define REGBUS(X) info_initBus_##X##_memmap_package_vhd_regbus, initBus_##X##_memmap_package_vhd_regbus
#define NOMAP nullptr, nullptr
#define MEMBER(path) offsetof(mempmap_partitions, path)

struct Row {
    const char* name;
    const char* module;
    unsigned offset;
    bool is_bus;
    int bus;
    fpga_info_printer info;
    fpga_map_init init;
    size_t member; // where the block pointer goes in mempmap
};

const Row top_rows[] = {
    {"mempmap.bus", "BUS_TOP_M00283", 0x0000000, true, 1, NOMAP, MEMBER(bus)},
    {"mempmap.system_ctrl", "m00yyy_system_ctrl", 0x0000020, false, 1, NOMAP, MEMBER(system_ctrl)},
    {"mempmap.sysid", "m00xxx_sysid", 0x0000008, false, 1, NOMAP, MEMBER(sysid)},
    {"mempmap.hdmi_i2c", "m00018_i2c", 0x00002A0, false, 1, REGMAP(m00018_i2c), MEMBER(hdmi_i2c)},
    {"mempmap.system_status", "m00304_irq_ctrl_(sys-status)", 0x0000040, false, 1, REGMAP(m00304_irq_ctrl),
     MEMBER(system_status)},
    {"mempmap.system_status2", "m00304_irq_ctrl_(sys-status)", 0x0000300, false, 1, REGMAP(m00304_irq_ctrl),
     MEMBER(system_status2)},
    {"mempmap.emif", "m00310-irqctrl_(emif)", 0x0000030, false, 1, REGMAP(m00310_irqctrl), MEMBER(emif)},
    {"mempmap.scratch_pad", "scratch_pad", 0x0000010, false, 1, NOMAP, MEMBER(scratch_pad)},
    {"mempmap.uart_0", "m00xxz_uart", 0x0000200, false, 1, NOMAP, MEMBER(uart_0)},
    {"mempmap.vp_test_pattern", "m00069_video_gen_(testpattern)", 0x0000240, false, 1, REGMAP(m00069_video_gen),
     MEMBER(vp_test_pattern)},
    {"mempmap.cpu_ram", "cpu_ram", 0x0020000, false, 1, NOMAP, MEMBER(cpu_ram)},
    {"mempmap.cam0_lm_i2c", "m00018_i2c", 0x0000280, false, 1, REGMAP(m00018_i2c), MEMBER(cam0_lm_i2c)},
    {"mempmap.cam0_pan_i2c", "m00018_i2c", 0x00002E0, false, 1, REGMAP(m00018_i2c), MEMBER(cam0_pan_i2c)},
    {"mempmap.cam0_tilt_i2c", "m00018_i2c", 0x00002C0, false, 1, REGMAP(m00018_i2c), MEMBER(cam0_tilt_i2c)},
    {"mempmap.cam0_sensor_spi", "m00292_sensorspi", 0x0000060, false, 1, REGMAP(m00292_sensorspi),
     MEMBER(cam0_sensor_spi)},
    {"mempmap.cam0_focus_pwm", "m00344_pwm", 0x0000100, false, 1, REGMAP(m00344_pwm), MEMBER(cam0_focus_pwm)},
    {"mempmap.cam0_iris_pwm", "m00344_pwm", 0x0000080, false, 1, REGMAP(m00344_pwm), MEMBER(cam0_iris_pwm)},
    {"mempmap.cam0_zoom_pwm", "m00344_pwm", 0x0000400, false, 1, REGMAP(m00344_pwm), MEMBER(cam0_zoom_pwm)},
    {"mempmap.zoom_ctrl", "zoom_ctrl", 0x0000180, false, 1, NOMAP, MEMBER(zoom_ctrl)},
    {"mempmap.cam0.bus", "BUS_TOP_M00362_CAM0", 0x0400000, true, 2, NOMAP, MEMBER(cam0.bus)},
    {"mempmap.cam0.test_pattern", "m00069_video_gen_(testpattern)", 0x0500800, false, 2, REGMAP(m00069_video_gen),
     MEMBER(cam0.test_pattern)},
    {"mempmap.cam0.front_end", "m00252_front_end", 0x0500000, false, 2, REGMAP(m00252_front_end),
     MEMBER(cam0.front_end)},
    {"mempmap.cam0.lens_led_pwm", "m00344_pwm", 0x0500C00, false, 2, REGMAP(m00344_pwm), MEMBER(cam0.lens_led_pwm)},
    {"mempmap.cam0.noisefilter_rd_0", "m00289_frameread", 0x0500AC0, false, 2, REGMAP(m00289_frameread),
     MEMBER(cam0.noisefilter_rd_0)},
    {"mempmap.cam0.noisefilter_rd_1", "m00289_frameread", 0x0500B40, false, 2, REGMAP(m00289_frameread),
     MEMBER(cam0.noisefilter_rd_1)},
    {"mempmap.cam0.noisefilter_wr_0", "m00289_framewrite", 0x0500A80, false, 2, REGMAP(m00289_framewrite),
     MEMBER(cam0.noisefilter_wr_0)},
    {"mempmap.cam0.noisefilter_wr_1", "m00289_framewrite", 0x0500B00, false, 2, REGMAP(m00289_framewrite),
     MEMBER(cam0.noisefilter_wr_1)},
    {"mempmap.cam0.osd_overlay_rd", "m00289_frameread", 0x0500BC0, false, 2, REGMAP(m00289_frameread),
     MEMBER(cam0.osd_overlay_rd)},
    {"mempmap.cam0.raw_dump_wr", "m00289_framewrite", 0x0500A40, false, 2, REGMAP(m00289_framewrite),
     MEMBER(cam0.raw_dump_wr)},
    {"mempmap.cam0.output_dump_wr", "m00289_framewrite", 0x0500C80, false, 2, REGMAP(m00289_framewrite),
     MEMBER(cam0.output_dump_wr)},
    {"mempmap.cam0.framebuffer_0", "m00293_framebuffer", 0x0500A00, false, 2, REGMAP(m00293_framebuffer),
     MEMBER(cam0.framebuffer_0)},
    {"mempmap.cam0.temp_sense", "m00420_tempsense", 0x0500890, false, 2, REGMAP(m00420_tempsense),
     MEMBER(cam0.temp_sense)},
    {"mempmap.cam0.map_ddr3", "m00459-map-ddr3", 0x0500CC0, false, 2, REGMAP(m00459_cpu_mem_if), MEMBER(cam0.map_ddr3)},
    {"mempmap.cam0.ipp.bus", "BUS_CAM0", 0x0400000, true, 3, REGBUS(m00268_ipp), MEMBER(cam0.ipp.bus)},
    {"mempmap.cam0.ipp.ipp_ctrl", "m00268_ipp", 0x0400000, false, 3, REGMAP(m00268_ipp), MEMBER(cam0.ipp.ipp_ctrl)},
    {"mempmap.cam0.ipp.raw_crop", "m00271_cropper", 0x0420000, false, 3, REGMAP(m00271_cropper),
     MEMBER(cam0.ipp.raw_crop)},
    {"mempmap.cam0.ipp.dzoom", "m00287_dzoom", 0x04A0000, false, 3, REGMAP(m00287_dzoom), MEMBER(cam0.ipp.dzoom)},
    {"mempmap.cam0.ipp.latency_meas", "m00471_latency_meas", 0x04E0000, false, 3, REGMAP(m00471_latency_measurement),
     MEMBER(cam0.ipp.latency_meas)},
    {"mempmap.cam0.ipp.main_ipp.bus", "BUS_CAM0_MAIN", 0x04C0000, true, 4, REGBUS(m00268_main_ipp),
     MEMBER(cam0.ipp.main_ipp.bus)},
    {"mempmap.cam0.ipp.main_ipp.main_ctrl", "m00268_main_ipp", 0x04C0000, false, 4, REGMAP(m00268_main_ipp),
     MEMBER(cam0.ipp.main_ipp.main_ctrl)},
    {"mempmap.cam0.ipp.main_ipp.gamma_corr", "m00031_gamma_correction", 0x04C6000, false, 4,
     REGMAP(m00031_gamma_correction), MEMBER(cam0.ipp.main_ipp.gamma_corr)},
    {"mempmap.cam0.ipp.main_ipp.black_lvl_corr", "m00382_black_level_correction", 0x04C4000, false, 4,
     REGMAP(m00382_black_level_correction), MEMBER(cam0.ipp.main_ipp.black_lvl_corr)},
    {"mempmap.cam0.ipp.main_ipp.colour_sat", "m00108_colour_saturation", 0x04C8000, false, 4,
     REGMAP(m00108_colour_saturation), MEMBER(cam0.ipp.main_ipp.colour_sat)},
    {"mempmap.cam0.ipp.main_ipp.colour_corr", "m00380_colour_correction", 0x04C2000, false, 4,
     REGMAP(m00380_colour_correction), MEMBER(cam0.ipp.main_ipp.colour_corr)},
    {"mempmap.cam0.ipp.main_ipp.img_mirror", "m00156_image_mirror", 0x04D0000, false, 4, REGMAP(m00156_image_mirror),
     MEMBER(cam0.ipp.main_ipp.img_mirror)},
    {"mempmap.cam0.ipp.main_ipp.csc_rgb2ycbcr", "m00174_csc_(rgb2ycbcr)", 0x04CA000, false, 4, REGMAP(m00174_csc),
     MEMBER(cam0.ipp.main_ipp.csc_rgb2ycbcr)},
    {"mempmap.cam0.ipp.main_ipp.osd_overlay", "m00457_osd_overlay", 0x04D2000, false, 4, REGMAP(m00457_display_overlay),
     MEMBER(cam0.ipp.main_ipp.osd_overlay)},
    {"mempmap.cam0.ipp.main_ipp.rt_noise_filter", "m00470_redundant_transform_noise_filter", 0x04CE000, false, 4,
     REGMAP(m00470_redundant_transform_noise_filter), MEMBER(cam0.ipp.main_ipp.rt_noise_filter)},
};
static_assert(sizeof top_rows / sizeof top_rows[0] == 48);

struct FrontGroup {
    const char* path;
    const char* bus_module;
    unsigned base;
    int bus;
    size_t member;
};

const FrontGroup front_groups[] = {
    {"mempmap.cam0.ipp.west_front_ipp", "BUS_CAM0_WEST_FRONT", 0x0440000, 5, MEMBER(cam0.ipp.west_front_ipp)},
    {"mempmap.cam0.ipp.east_front_ipp", "BUS_CAM0_EAST_FRONT", 0x0460000, 6, MEMBER(cam0.ipp.east_front_ipp)},
    {"mempmap.cam0.ipp.both_front_ipp", "BUS_CAM0_BOTH_FRONT", 0x0480000, 7, MEMBER(cam0.ipp.both_front_ipp)},
};

#define FRONT(member) offsetof(mempmap_front_ipp, member)
struct FrontMember {
    const char* name;
    const char* module;
    unsigned offset;
    fpga_info_printer info;
    fpga_map_init init;
    size_t member;
};
const FrontMember front_members[] = {
    {"front_ctrl", "m00268_front_ipp", 0x00000, REGMAP(m00268_front_ipp), FRONT(front_ctrl)},
    {"dig_gain", "m00037_digital_gain", 0x02000, REGMAP(m00037_digital_gain), FRONT(dig_gain)},
    {"wb_stats", "m00350_white_balance_statistics", 0x10000, REGMAP(m00350_white_balance_statistics), FRONT(wb_stats)},
    {"exp_stats", "m00351_exposure_statistics", 0x0A000, REGMAP(m00351_exposure_statistics), FRONT(exp_stats)},
    {"focus_stats", "m00349_focus_statistics", 0x12000, REGMAP(m00349_focus_statistics), FRONT(focus_stats)},
    {"def_pix_cal", "m00326_defect_pixel_calibration_regmap", 0x0C000, REGMAP(m00326_defect_pixel_calibration),
     FRONT(def_pix_cal)},
    {"def_pix_corr", "m00358_defect_pixel_correction_regmap", 0x0E000, REGMAP(m00358_defect_pixel_correction),
     FRONT(def_pix_corr)},
    {"bilat_filter", "m00254_bilateral_filter_regmap", 0x04000, REGMAP(m00254_bilateral_filter), FRONT(bilat_filter)},
    {"ma_temp_filter", "m00295_ma_temporal_filter", 0x06000, REGMAP(m00295_ma_temporal_filter), FRONT(ma_temp_filter)},
    {"noise_est", "m00316_noise_estimator", 0x08000, REGMAP(m00316_noise_estimator), FRONT(noise_est)},
};

// Dotted names of the front groups live as long as the table.
char front_names[3][10][64];
char front_bus_names[3][64];

void set_member(size_t member, void* block)
{
    *reinterpret_cast<void**>(reinterpret_cast<char*>(&mempmap) + member) = block;
}

void fill(int n, const char* name, const char* module, unsigned offset, bool is_bus, int bus, fpga_info_printer info,
          fpga_map_init init, size_t member)
{
    void* block = static_cast<char*>(baseadr_top) + offset;
    fpga_items[n] = {name, block, module, static_cast<uint8_t>(is_bus ? 1 : 0), bus, info, init};
    set_member(member, block);
}

bool valid_row(int n)
{
    return n >= 0 && n < FPGA_ITEMS_MAX;
}

} // namespace

extern "C" {

void mempmap_init(void* top)
{
    baseadr_top = top;
    memset(fpga_items, 0, sizeof fpga_items);
    memset(&mempmap, 0, sizeof mempmap);
    int n = 0;
    for (const Row& row : top_rows) {
        fill(n, row.name, row.module, row.offset, row.is_bus, row.bus, row.info, row.init, row.member);
        ++n;
    }
    for (int g = 0; g < 3; ++g) {
        const FrontGroup& group = front_groups[g];
        snprintf(front_bus_names[g], sizeof front_bus_names[g], "%s.bus", group.path);
        fill(48 + g, front_bus_names[g], group.bus_module, group.base, true, group.bus, REGMAP(m00268_front_ipp),
             group.member + offsetof(mempmap_front_ipp, bus));
        for (int k = 0; k < 10; ++k) {
            const FrontMember& m = front_members[k];
            snprintf(front_names[g][k], sizeof front_names[g][k], "%s.%s", group.path, m.name);
            fill(51 + 3 * k + g, front_names[g][k], m.module, group.base + m.offset, false, group.bus, m.info, m.init,
                 group.member + m.member);
        }
    }
    next_free_index = 81;
}

int mempmap_find(const char* name)
{
    if (name == nullptr)
        return -1;
    for (int n = 0; n < FPGA_ITEMS_MAX; ++n)
        if (fpga_items[n].name != nullptr && strcmp(fpga_items[n].name, name) == 0)
            return n;
    return -1;
}

int mempmap_set_default(const char* name)
{
    int n = mempmap_find(name);
    if (n < 0) {
        if (name != nullptr)
            eventlog("mempmap: no partition named %s\n", name);
        return 0;
    }
    if (fpga_items[n].init != nullptr && fpga_items[n].addr != nullptr)
        fpga_items[n].init(fpga_items[n].addr);
    return 1;
}

void mempmap_set_default_cam0_top(void)
{
    static const char* const blocks[] = {
        "mempmap.cam0.map_ddr3",         "mempmap.cam0.test_pattern",     "mempmap.cam0.front_end",
        "mempmap.cam0.noisefilter_wr_0", "mempmap.cam0.noisefilter_rd_0", "mempmap.cam0.noisefilter_wr_1",
        "mempmap.cam0.noisefilter_rd_1", "mempmap.cam0.framebuffer_0",    "mempmap.cam0.raw_dump_wr",
        "mempmap.cam0.output_dump_wr",
    };
    for (const char* block : blocks)
        mempmap_set_default(block);
}

void* mempmap_get_reg_addrp(unsigned offset)
{
    if (vaddr == nullptr || offset >= FPGAREG_WINDOW_SIZE)
        return nullptr;
    return static_cast<char*>(vaddr) + offset;
}

int mempmap_get_max_index(void)
{
    return next_free_index - 1;
}

const char* mempmap_get_name(int n)
{
    return valid_row(n) ? fpga_items[n].module : nullptr;
}

const char* mempmap_get_ptr_name(int n)
{
    if (!valid_row(n) || fpga_items[n].name == nullptr)
        return nullptr;
    const char* dot = strchr(fpga_items[n].name, '.');
    return dot ? dot + 1 : fpga_items[n].name;
}

void* mempmap_get_void_ptr(int n)
{
    return valid_row(n) ? fpga_items[n].addr : nullptr;
}

int mempmap_get_bus(int n)
{
    return valid_row(n) ? fpga_items[n].bus : 0;
}

int mempmap_is_bus(int n)
{
    return valid_row(n) ? fpga_items[n].is_bus : 0;
}

unsigned mempmap_get_offset(int n)
{
    if (!valid_row(n))
        return 0;
    uintptr_t difference = reinterpret_cast<uintptr_t>(fpga_items[n].addr) - reinterpret_cast<uintptr_t>(baseadr_top);
    return difference < FPGAREG_WINDOW_SIZE ? static_cast<unsigned>(difference) : 0;
}

void mempmap_sprint_info(int n, char* buf, int len)
{
    if (!valid_row(n) || buf == nullptr || len <= 0)
        return;
    memset(buf, 0, static_cast<size_t>(len));
    if (fpga_items[n].info == nullptr)
        return;
    struct fpga_print_buffer rec = {buf, len};
    fpga_items[n].info(fpga_items[n].addr, &rec, fpga_sprintf);
}

int fpgareg_init(void)
{
    if (vaddr != nullptr)
        return 0;
    if (uio_request_params("fpga_emif_registers", &fpgareg_uio_params) != 0)
        return -1;
    if (fpgareg_uio_params.size != FPGAREG_WINDOW_SIZE) {
        eventlog("%s: Error fpgareg_uio_params.size is 0x%08x, expected 0x2000000\n", "fpgareg_init",
                 static_cast<unsigned>(fpgareg_uio_params.size));
        uio_release_params(&fpgareg_uio_params);
        return -1;
    }
    void* map = mmap(nullptr, static_cast<size_t>(fpgareg_uio_params.size), PROT_READ | PROT_WRITE, MAP_SHARED,
                     fpgareg_uio_params.fd, uio_get_mmap_offset(fpgareg_uio_params.mapnum));
    if (map == MAP_FAILED) {
        vaddr = nullptr;
        uio_release_params(&fpgareg_uio_params);
        return -1;
    }
    vaddr = map;
    mempmap_init(vaddr);
    return 0;
}

void fpgareg_release(void)
{
    if (vaddr != nullptr)
        munmap(vaddr, static_cast<size_t>(fpgareg_uio_params.size));
    vaddr = nullptr;
    uio_release_params(&fpgareg_uio_params);
}

int fpgareg_set_default(void)
{
    if (vaddr == nullptr)
        return -1;
    mempmap_set_default_cam0_top();
    return 0;
}

int fpgareg_ipp_set_default(void)
{
    if (vaddr == nullptr)
        return -1;
    return mempmap_set_default("mempmap.cam0.ipp.bus") ? 0 : -1;
}

int fpgareg_frontend_set_default(void)
{
    if (vaddr == nullptr)
        return -1;
    return mempmap_set_default("mempmap.cam0.front_end") ? 0 : -1;
}

unsigned irq_conv_to_mask(unsigned flags)
{
    return flags & 0x7FFu;
}

unsigned irq_conv_from_mask(unsigned mask)
{
    return mask & 0x7FFu;
}
}
