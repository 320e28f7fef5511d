#include "sensor/imx121.h"

#include "fpga/fpga_regs.h"
#include "fpga/frontend_utils.h"
#include "sensor_chip.h"
#include "tumbel_runtime/tumbel_clock.h"

struct sensor_regmap_entry imx121_regmap[] = {
    {"IMX121_ADDR_STANDBY", 0x0000, 0x0000, 0, 0, 0},
    {"IMX121_ADDR_STBLVDS_CHSEL", 0x0001, 0x0000, 0, 1, 0},
    {"IMX121_ADDR_SVR", 0x0002, 0x0000, 0, 0, 1},
    {"IMX121_ADDR_SPL", 0x0004, 0x0000, 0, 0, 1},
    {"IMX121_ADDR_SHR", 0x0006, 0x0007, 0, 1, 1},
    {"IMX121_ADDR_PGC", 0x0008, 0x0300, 0, 1, 1},
    {"IMX121_ADDR_SSBRK_CLPSQRST", 0x000a, 0x0011, 0, 0, 0},
    {"IMX121_ADDR_MDSEL_MDVREV", 0x000d, 0x0021, 0, 1, 0},
    {"IMX121_ADDR_BLKLEVEL", 0x000f, 0x0064, 0, 1, 0},
    {"IMX121_ADDR_DGAIN", 0x0010, 0x0080, 0, 1, 0},
    {"IMX121_ADDR_FREQ", 0x0018, 0x0005, 0, 0, 0},
    {"IMX121_ADDR_ADBIT", 0x0019, 0x0000, 0, 1, 0},
    {"IMX121_ADDR_INIT_SETTING1", 0x004c, 0x0074, 0, 1, 0},
    {"IMX121_ADDR_INIT_SETTING2", 0x004d, 0x0074, 0, 1, 0},
    {"IMX121_ADDR_DCLKRST", 0x005c, 0x0000, 0, 0, 0},
    {"IMX121_ADDR_INIT_SETTING3", 0x0330, 0x0001, 0, 1, 0},
    {"IMX121_ADDR_TEST_PATTERN_ENA", 0x0300, 0x0013, 0, 0, 0},
    {"IMX121_ADDR_TEST_PATTERN_SEL", 0x0307, 0x0080, 0, 0, 0},
};
const int imx121_regmap_size = sizeof imx121_regmap / sizeof imx121_regmap[0];

struct sensor_frontend_timing imx121_frontend_timing = {2200, 2184, 27, 100, 8, 4096};

namespace {

int spi_fd = -1;
constexpr uint16_t flip_bit = 1u << 7;

const sensor_chip::Chip chip_ = {
    "imx121",
    imx121_regmap,
    imx121_regmap_size,
    &spi_fd,
    0,
    1920,
    6.0206,
    0x0006,
    0x0004,
    141.0f,
    {70.56f, 7.84f},
    {1.96f, 0.49f},
    "IMX121_ADDR_PGC",
    "IMX121_ADDR_DGAIN",
    "IMX121_ADDR_BLKLEVEL",
    "IMX121_ADDR_TEST_PATTERN_ENA",
    "IMX121_ADDR_TEST_PATTERN_SEL",
    19,
    3,
    128,
};

} // namespace

extern "C" {

SENSOR_CHIP_COMMON_OPS(imx121)

void imx121_stop(void)
{
    frontend_sensor_enable(0);
    tumbel_clock_msleep(1);
}

int imx121_get_white_level(void)
{
    return (sensor_chip::current(chip_, "IMX121_ADDR_ADBIT") & 0x2) ? 4095 : 780;
}

int imx121_vertical_direction_readout(int flip)
{
    uint16_t value = sensor_chip::current(chip_, "IMX121_ADDR_MDSEL_MDVREV");
    value = flip ? static_cast<uint16_t>(value | flip_bit) : static_cast<uint16_t>(value & ~flip_bit);
    return sensor_chip::write_named(chip_, "IMX121_ADDR_MDSEL_MDVREV", value);
}

int imx121_is_flip_hor_axis(void)
{
    return (sensor_chip::current(chip_, "IMX121_ADDR_MDSEL_MDVREV") & flip_bit) ? 1 : 0;
}

const struct sensor_funcs imx121_funcs = SENSOR_CHIP_FUNCS(imx121);
const struct sensor_record imx121_sensor = {"imx121", &imx121_funcs, &imx121_frontend_timing};
}
