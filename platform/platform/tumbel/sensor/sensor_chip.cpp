#include "sensor_chip.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <linux/spi/spidev.h>

#include "devops/devops.h"
#include "fpga/frontend_utils.h"
#include "logging/hlog.h"

namespace sensor_chip {

namespace {

const kv_devops* devops()
{
    return kv_devops_of(KV_DEVCLASS_SPI);
}

constexpr const char* spi_device = "/dev/spidev3.0";
// The spidev request for one transfer, as <linux/spi/spidev.h> encodes it.
constexpr unsigned long spi_message_1 = 0x40206B00;
static_assert(SPI_IOC_MESSAGE(1) == spi_message_1);
constexpr int max_digital = 3;

int send(const Chip& chip, uint16_t address, uint8_t value)
{
    uint8_t bytes[4] = {0x81, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF), value};
    struct spi_ioc_transfer transfer;
    memset(&transfer, 0, sizeof transfer);
    transfer.tx_buf = reinterpret_cast<uintptr_t>(bytes);
    transfer.len = sizeof bytes;
    return kv_dev_ioctl(devops(), *chip.fd, spi_message_1, &transfer) < 0 ? -1 : 0;
}

} // namespace

sensor_regmap_entry* find(const Chip& chip, const char* name)
{
    for (int i = 0; i < chip.regmap_size; ++i)
        if (strcmp(chip.regmap[i].name, name) == 0)
            return &chip.regmap[i];
    return nullptr;
}

sensor_regmap_entry* find(const Chip& chip, uint16_t address)
{
    for (int i = 0; i < chip.regmap_size; ++i)
        if (chip.regmap[i].address == address)
            return &chip.regmap[i];
    return nullptr;
}

uint16_t current(const Chip& chip, const char* name)
{
    const sensor_regmap_entry* entry = find(chip, name);
    return entry ? entry->current_value : 0;
}

int hw_init(const Chip& chip)
{
    *chip.fd = kv_dev_open(devops(), spi_device, O_RDWR);
    if (*chip.fd < 0) {
        hlog_error("%s: can't open spi device\n", chip.prefix);
        return -1;
    }
    return 0;
}

int hw_exit(const Chip& chip)
{
    int result = 0;
    if (*chip.fd >= 0)
        result = kv_dev_close(devops(), *chip.fd);
    *chip.fd = -1;
    return result;
}

int write_reg(const Chip& chip, uint16_t address, uint16_t value)
{
    if (*chip.fd < 0) {
        hlog_error("%s: Invalid file descriptor\n", chip.prefix);
        return -1;
    }
    sensor_regmap_entry* entry = find(chip, address);
    if (entry == nullptr) {
        hlog_error("%s: Address 0x%x is not part of the register map\n", chip.prefix, address);
        return -1;
    }
    int result = send(chip, address, static_cast<uint8_t>(value & 0xFF));
    if (result == 0 && entry->is_16bit)
        result = send(chip, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
    if (result != 0) {
        int error = errno;
        hlog_error("%s: Can't write to sensor spi device %d(%s)\n", chip.prefix, error, strerror(error));
        return -1;
    }
    entry->current_value = value;
    return 0;
}

int write_named(const Chip& chip, const char* name, uint16_t value)
{
    const sensor_regmap_entry* entry = find(chip, name);
    if (entry == nullptr) {
        hlog_error("%s: No register %s\n", chip.prefix, name);
        return -1;
    }
    return write_reg(chip, entry->address, value);
}

int set_default(const Chip& chip)
{
    for (int i = 0; i < chip.regmap_size; ++i) {
        sensor_regmap_entry& entry = chip.regmap[i];
        entry.current_value = entry.default_value;
        if (!entry.set_default)
            continue;
        int result = write_reg(chip, entry.address, entry.default_value);
        if (result != 0)
            return result;
    }
    return 0;
}

int set_gain(const Chip& chip, int analog, int digital)
{
    if (analog > chip.analog_max) {
        hlog_info("Analog gain %d too big, set to max value %d\n", analog, chip.analog_max);
        analog = chip.analog_max;
    } else if (analog < chip.analog_min) {
        hlog_info("Analog gain %d too small, set to min value %d\n", analog, chip.analog_min);
        analog = chip.analog_min;
    }
    if (digital > max_digital) {
        hlog_info("Digital gain %d too big, set to max value %d\n", digital, max_digital);
        digital = max_digital;
    } else if (digital < 0) {
        digital = 0;
    }
    write_named(chip, chip.pgc, static_cast<uint16_t>(analog));
    write_named(chip, chip.dgain, static_cast<uint16_t>(digital));
    return 0;
}

void get_gain(const Chip& chip, int* analog, int* digital)
{
    if (analog)
        *analog = current(chip, chip.pgc);
    if (digital)
        *digital = current(chip, chip.dgain) & 0x3;
}

int test_pattern(const Chip& chip, int type)
{
    static const char* const lines[] = {
        "normal operation",
        "test pattern 1, all low",
        "test pattern 2, all high",
        "test pattern 3, repeat low-high",
        "test pattern 4, repeat high-low",
        "test pattern 5, vertical color bar",
        "test pattern 6, horizontal color bar",
    };
    if (type < 0 || type > 6)
        return 0;
    int result;
    if (type == 0) {
        result = write_named(chip, chip.pattern_ena, static_cast<uint16_t>(chip.pattern_ena_normal));
    } else {
        int select = chip.pattern_sel_base + (type <= 4 ? type - 1 : type + 5);
        result = write_named(chip, chip.pattern_ena, static_cast<uint16_t>(chip.pattern_ena_on));
        result |= write_named(chip, chip.pattern_sel, static_cast<uint16_t>(select));
    }
    if (result == 0)
        hlog_info("%s: %s\n", chip.prefix, lines[type]);
    return result;
}

int dB_to_native(const Chip& chip, float dB)
{
    // The limits apply before the cut to an integer: a huge or infinite
    // value lands on a limit, and a value that is not a number on the lowest.
    double code = (1.0 - pow(10.0, -(static_cast<double>(dB) + chip.db_offset) / 20.0)) * 2048.0;
    if (std::isnan(code) || code < chip.analog_min)
        return chip.analog_min;
    if (code > chip.analog_max)
        return chip.analog_max;
    return static_cast<int>(static_cast<int64_t>(code));
}

float native_to_dB(const Chip& chip, int native)
{
    float ratio = static_cast<float>(2048 - native) / 2048.0f;
    return static_cast<float>(-20.0 * log10(static_cast<double>(ratio)) - chip.db_offset);
}

float noise(const float (&values)[2], float x)
{
    return x > 59 ? values[0] : values[1];
}

namespace {
int frames_per_line_factor()
{
    return is_frontend_30p_enabled() ? 1 : 0;
}
} // namespace

float get_integration_time(const Chip& chip)
{
    int p = frames_per_line_factor();
    const sensor_regmap_entry* shr = find(chip, chip.shr);
    const sensor_regmap_entry* spl = find(chip, chip.spl);
    float lines = 2200.0f * static_cast<float>(p + 1 - (spl ? spl->current_value : 0)) -
                  static_cast<float>(shr ? shr->current_value : 0);
    return (2184.0f * lines + chip.integration_offset) / 2.88e8f * 1000.0f;
}

int set_integration_time(const Chip& chip, float ms)
{
    if (std::isnan(ms)) {
        hlog_error("%s: Integration time is not a number\n", chip.prefix);
        return -1;
    }
    int p = frames_per_line_factor();
    const sensor_regmap_entry* spl = find(chip, chip.spl);
    float s = 2200.0f * static_cast<float>(p + 1 - (spl ? spl->current_value : 0)) -
              (ms / 1000.0f * 2.88e8f - chip.integration_offset) / 2184.0f;
    // The limits apply in floating point, before the cut to 16 bits.
    const float limit = 2200.0f * static_cast<float>(p + 1) - 4.0f;
    uint16_t shutter;
    if (!(s > 6.0f))
        shutter = 7;
    else if (s > limit)
        shutter = static_cast<uint16_t>(limit);
    else
        shutter = static_cast<uint16_t>(static_cast<unsigned>(s));
    if (shutter <= 6)
        shutter = 7;
    return write_reg(chip, chip.shr, shutter);
}

} // namespace sensor_chip
