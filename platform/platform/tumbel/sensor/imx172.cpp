#include "sensor/imx172.h"

#include "fpga/fpga_regs.h"
#include "fpga/frontend_utils.h"
#include "sensor_chip.h"

struct sensor_regmap_entry imx172_regmap[] = {
    {"IMX172_ADDR_STANDBY", 0x0000, 0x0000, 0, 0, 0},
    {"IMX172_ADDR_DCKRST_CLPSQRST", 0x0001, 0x0000, 0, 0, 0},
    {"IMX172_ADDR_SSBRK", 0x0002, 0x0001, 0, 0, 0},
    {"IMX172_ADDR_STBLVDS_CHSEL", 0x0003, 0x0000, 0, 1, 0},
    {"IMX172_ADDR_MDSEL1", 0x0004, 0x0080, 0, 1, 0},
    {"IMX172_ADDR_MDSEL2", 0x0005, 0x0041, 0, 1, 0},
    {"IMX172_ADDR_MDSEL3", 0x0006, 0x0000, 0, 1, 0},
    {"IMX172_ADDR_MDSEL4", 0x0007, 0x0000, 0, 1, 0},
    {"IMX172_ADDR_SMD_GSVR", 0x0008, 0x0000, 0, 0, 0},
    {"IMX172_ADDR_PGC", 0x0009, 0x0300, 0, 1, 1},
    {"IMX172_ADDR_SHR", 0x000b, 0x0007, 0, 0, 1},
    {"IMX172_ADDR_SVR", 0x000d, 0x0000, 0, 0, 1},
    {"IMX172_ADDR_SPL", 0x000f, 0x0000, 0, 0, 1},
    {"IMX172_ADDR_DGAIN", 0x0011, 0x0000, 0, 0, 0},
    {"IMX172_ADDR_MDVREV", 0x001a, 0x0000, 0, 1, 0},
    {"IMX172_ADDR_MDSEL13", 0x0026, 0x0074, 0, 1, 0},
    {"IMX172_ADDR_MDSEL14", 0x0027, 0x0074, 0, 1, 0},
    {"IMX172_ADDR_MDSEL15", 0x0028, 0x0074, 0, 1, 0},
    {"IMX172_ADDR_TEST_PATTERN_ENA", 0x003b, 0x0000, 0, 0, 0},
    {"IMX172_ADDR_TEST_PATTERN_SEL", 0x003c, 0x0000, 0, 0, 0},
    {"IMX172_ADDR_BLKLEVEL", 0x0045, 0x0064, 0, 1, 0},
    {"IMX172_ADDR_MDSEL5", 0x007e, 0x0120, 0, 1, 1},
    {"IMX172_ADDR_MDSEL6", 0x00b6, 0x0047, 0, 1, 0},
    {"IMX172_ADDR_MDSEL7", 0x00b7, 0x0000, 0, 1, 0},
    {"IMX172_ADDR_MDSEL8", 0x00b8, 0x0000, 0, 1, 0},
    {"IMX172_ADDR_MDSEL9", 0x00b9, 0x0000, 0, 1, 0},
    {"IMX172_ADDR_MDSEL10", 0x00ba, 0x0000, 0, 1, 0},
    {"IMX172_ADDR_MDSEL11", 0x00bb, 0x0000, 0, 1, 0},
    {"IMX172_ADDR_MDSEL12", 0x00ce, 0x000e, 0, 1, 0},
    {"IMX172_ADDR_PLSTMG11", 0x0222, 0x0131, 0, 1, 1},
    {"IMX172_ADDR_APGC01", 0x0352, 0x003d, 0, 0, 1},
    {"IMX172_ADDR_APGC02", 0x0356, 0x003c, 0, 0, 1},
    {"IMX172_ADDR_PLSTMG00", 0x0358, 0x0001, 0, 1, 0},
    {"IMX172_ADDR_PLSTMG01", 0x0528, 0x000e, 0, 1, 0},
    {"IMX172_ADDR_PLSTMG13", 0x0529, 0x000e, 0, 1, 0},
    {"IMX172_ADDR_PLSTMG02", 0x052a, 0x000e, 0, 1, 0},
    {"IMX172_ADDR_PLSTMG14", 0x052b, 0x000e, 0, 1, 0},
    {"IMX172_ADDR_PLSTMG15", 0x0534, 0x0010, 0, 1, 0},
    {"IMX172_ADDR_PLSTMG03", 0x057e, 0x0000, 0, 1, 0},
    {"IMX172_ADDR_PLSTMG04", 0x057f, 0x0010, 0, 1, 0},
    {"IMX172_ADDR_PLSTMG05", 0x0580, 0x000d, 0, 1, 0},
    {"IMX172_ADDR_PLSTMG06", 0x0581, 0x000d, 0, 1, 0},
    {"IMX172_ADDR_PLSTMG07", 0x0585, 0x0700, 0, 1, 1},
    {"IMX172_ADDR_PLSTMG12", 0x0617, 0x0010, 0, 1, 0},
    {"IMX172_ADDR_PLSTMG08", 0x065c, 0x0005, 0, 1, 0},
    {"IMX172_ADDR_PLSTMG09", 0x0700, 0x1919, 0, 1, 1},
};
const int imx172_regmap_size = sizeof imx172_regmap / sizeof imx172_regmap[0];

struct sensor_frontend_timing imx172_frontend_timing = {2200, 2184, 31, 112, 12, 4096};

namespace {

int spi_fd = -1;

const sensor_chip::Chip chip_ = {
    "imx172",
    imx172_regmap,
    imx172_regmap_size,
    &spi_fd,
    833,
    1957,
    9.54,
    0x000b,
    0x000f,
    150.0f,
    {43.56f, 4.84f},
    {1.96f, 0.49f},
    "IMX172_ADDR_PGC",
    "IMX172_ADDR_DGAIN",
    "IMX172_ADDR_BLKLEVEL",
    "IMX172_ADDR_TEST_PATTERN_ENA",
    "IMX172_ADDR_TEST_PATTERN_SEL",
    0,
    17,
    0,
};

} // namespace

extern "C" {

SENSOR_CHIP_COMMON_OPS(imx172)

void imx172_stop(void)
{
    frontend_sensor_enable(0);
}

int imx172_get_white_level(void)
{
    return 1023;
}

// The readout direction takes effect with the next set_default; the front
// end's vertical back porch follows it.
int imx172_vertical_direction_readout(int flip)
{
    sensor_regmap_entry* entry = sensor_chip::find(chip_, "IMX172_ADDR_MDVREV");
    uint16_t value = entry->current_value;
    entry->default_value = flip ? static_cast<uint16_t>(value | 1u) : static_cast<uint16_t>(value & ~1u);
    imx172_frontend_timing.ver_backporch = flip ? 30 : 31;
    return 0;
}

int imx172_is_flip_hor_axis(void)
{
    return sensor_chip::find(chip_, "IMX172_ADDR_MDVREV")->default_value & 1u;
}

const struct sensor_funcs imx172_funcs = SENSOR_CHIP_FUNCS(imx172);
const struct sensor_record imx172_sensor = {"imx172", &imx172_funcs, &imx172_frontend_timing};
}
