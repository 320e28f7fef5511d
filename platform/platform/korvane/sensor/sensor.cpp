#include "sensor/sensor.h"

#include <assert.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "eventlog/eventlog.h"
#include "fpga/fpga.h"
#include "hwmon_sysfs/hwmon_sysfs.h"
#include "ipp/ipp_regs.h"
#include "kv/require/require.h"
#include "kvos/kvos_mutex.h"
#include "kvos/kvos_time.h"
#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"

#define SENSOR_REQUIRE_TEXT(cond, text) KV_REQUIRE(cond, text, "platform/platform/korvane/sensor/sensor", __func__)
#define SENSOR_REQUIRE(cond) SENSOR_REQUIRE_TEXT(cond, #cond)

namespace {

constexpr unsigned POLL_MS = 10;
constexpr int POWER_ROUNDS = 200;
constexpr int CONDITION_ROUNDS = 100;
constexpr long POWER_ON_MILLIVOLTS = 1400;
constexpr uint32_t CAPTURE_BITS = (1u << 1) | (1u << 2) | (1u << 6) | (1u << 13);
constexpr float DEFAULT_GAIN_DB = -9.54f;
// The row offset register of a defect-pixel correction block: it has to
// follow the sensor's vertical window.
constexpr unsigned DEFPIX_CORRECTION_ROW_OFFSET = 0x10;
constexpr int64_t MAX_GAIN_CODE = 1957;

// ---- time -------------------------------------------------------------

void sleep_ms(unsigned ms)
{
    sensor_sleep_us(static_cast<unsigned long>(ms) * 1000);
}

void log_elapsed(const char* format, int64_t start_us)
{
    int64_t elapsed = sensor_now_us() - start_us;
    eventlog(format, static_cast<long>(elapsed / 1000000), static_cast<long>(elapsed / 1000 % 1000));
}

// ---- module state -----------------------------------------------------

int current_light_frequency = 1;
unsigned char sensor_good[SENSOR_COUNT];
bool do_slvs_irq_capture_check = false;
int slvs_irq_capture_suspend_counter = 0;
unsigned char slvs_irq_capture_error_reported[SENSOR_COUNT];

KVOS_mutex sensor_spi_mutex = nullptr;
KVOS_mutex slvs_irq_capture_mutex = nullptr;
pthread_once_t mutexes_once = PTHREAD_ONCE_INIT;

void make_mutexes()
{
    KVOS_mutexCreate(&sensor_spi_mutex, "sensor_spi_mutex");
    KVOS_mutexCreate(&slvs_irq_capture_mutex, "slvs_irq_capture_mutex");
}

KVOS_mutex* spi_mutex()
{
    pthread_once(&mutexes_once, make_mutexes);
    return &sensor_spi_mutex;
}

KVOS_mutex* slvs_mutex()
{
    pthread_once(&mutexes_once, make_mutexes);
    return &slvs_irq_capture_mutex;
}

// ---- front ends -------------------------------------------------------

k90305_block* group_of(int i)
{
    return iomapbus() + K90305_SLOT_FRONTEND(i);
}
k90305_block ctrl_of(k90305_block* group)
{
    return group[0];
}
k90305_block spi_of(k90305_block* group)
{
    return group[1];
}

int index_of(k90305_block* group)
{
    return static_cast<int>((group - iomapbus() - K90305_SLOT_FRONTEND(0)) / 9);
}

// Sensor 0's control register is shared with the LED task: its bits change
// only under the FPGA driver's one lock.
void ctrl_modify(int index, k90305_block* group, uint32_t clear_bits, uint32_t set_bits)
{
    if (index == 0) {
        fpga_frontend_ctrl_modify(clear_bits, set_bits);
        return;
    }
    k90305_block ctrl = ctrl_of(group);
    iowrite32(ctrl, FRONTEND_CTRL, (ioread32(ctrl, FRONTEND_CTRL) & ~clear_bits) | set_bits);
}

template <typename Fn>
void each(const frontend_entry* list, Fn fn)
{
    for (const frontend_entry* e = list; e->group != nullptr; ++e)
        fn(e->index, e->group);
}

bool power_good(k90305_block* group)
{
    return ioread32(ctrl_of(group), FRONTEND_STATUS) & FRONTEND_STATUS_POWER_GOOD;
}

// ---- hardware monitor -------------------------------------------------

std::string hwmon_attribute(const char* prefix, int i, const char* suffix)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s%d%s", prefix, i + 1, suffix);
    char path[512];
    return hwmon_sysfs_file_path(name, path, sizeof path);
}

// The 1.8 V reading of a sensor board in millivolts, or -1 (logged).
long read_millivolts(int i)
{
    const std::string logical = hwmon_attribute("power_sb", i, "_1V8_s_mV");
    FILE* file = kvpath_fopen_attribute(logical.c_str());
    if (file == nullptr) {
        eventlog("sensor: Failed to open %s\n", logical.c_str());
        return -1;
    }
    long value = -1;
    if (std::fscanf(file, "%ld", &value) != 1) {
        eventlog("sensor: Failed to read from hwmon: %s\n", logical.c_str());
        value = -1;
    }
    if (std::fclose(file) != 0)
        eventlog("sensor: Failed to close file: %s\n", logical.c_str());
    return value;
}

bool switch_power(int i, const char* text)
{
    char name[32];
    std::snprintf(name, sizeof name, "power_sb%d", i + 1);
    return write_to_hwmon_file(name, text) != 0;
}

// ---- sequences --------------------------------------------------------

void slvs_disable_and_reset(const frontend_entry* list)
{
    each(list, [](int i, k90305_block* g) { ctrl_modify(i, g, FRONTEND_CTRL_SLVS_ENABLE, 0); });
    sensor_sleep_us(33334);
    each(list, [](int i, k90305_block* g) { ctrl_modify(i, g, 0, FRONTEND_CTRL_SLVS_RESET); });
}

// The sensors of one SPI sequence that have not timed out yet. Every write
// to a stuck master waits the whole time-out with the SPI lock held, so a
// sensor's sequence ends at its first time-out (whose error is logged).
class SpiSequence {
public:
    explicit SpiSequence(const frontend_entry* list) : list_(list) {}

    // Calls fn(index, group) for each sensor still in the sequence; a
    // non-zero result drops that sensor from it.
    template <typename Fn>
    void each_live(Fn fn)
    {
        each(list_, [&](int i, k90305_block* g) {
            if (!stopped_[i] && fn(i, g) != 0)
                stopped_[i] = true;
        });
    }
    void write(uint8_t page, uint16_t reg, uint8_t value)
    {
        each_live([=](int, k90305_block* g) { return write_spi_register_to_sensor_unlocked(g, page, reg, value); });
    }
    void wait_fifos_empty()
    {
        each_live([](int i, k90305_block* g) { return wait_for_empty_spi_fifo(i, g); });
    }
    bool all_sent() const
    {
        bool all = true;
        each(list_, [&](int i, k90305_block*) { all = all && !stopped_[i]; });
        return all;
    }

private:
    const frontend_entry* list_;
    bool stopped_[SENSOR_COUNT] = {};
};

// Sends the start-up sequence to every listed sensor.
void mode1_6lanes(const frontend_entry* list)
{
    KVOS_mutexLock(spi_mutex());
    each(list, [](int i, k90305_block* g) { disable_spi_sync_mode(i, g); });
    SpiSequence sequence(list);
    for (const sensor_reg_row* row = mode_5208x3924; row->page != SENSOR_ROW_END; ++row) {
        if (row->page == SENSOR_ROW_DELAY) {
            sequence.wait_fifos_empty();
            sleep_ms(row->value);
            continue;
        }
        sequence.write(row->page, row->reg, row->value);
    }
    sequence.wait_fifos_empty();
    sequence.each_live([](int i, k90305_block* g) {
        enable_spi_sync_mode(i, g);
        return 0;
    });
    KVOS_mutexUnlock(spi_mutex());
}

bool crcs_are(k90305_block* group, uint32_t expected)
{
    for (int n = 0; n < 4; ++n)
        if (ioread32(ctrl_of(group), FRONTEND_CRC(n)) != expected)
            return false;
    return true;
}

bool vertical_crcs_good(k90305_block* group)
{
    return crcs_are(group, SENSOR_CRC_VERTICAL);
}
bool black_crcs_good(k90305_block* group)
{
    return crcs_are(group, SENSOR_CRC_BLACK);
}

int wait_for_good_condition_with_timing(const frontend_entry* list, bool (*check)(k90305_block*), const char* message)
{
    int64_t start = sensor_now_us();
    for (int round = 0; round < CONDITION_ROUNDS; ++round) {
        sleep_ms(POLL_MS);
        bool all = true;
        each(list, [&](int, k90305_block* g) { all = all && check(g); });
        if (all) {
            int64_t elapsed = sensor_now_us() - start;
            eventlog("%s after %ld.%03ld s\n", message, static_cast<long>(elapsed / 1000000),
                     static_cast<long>(elapsed / 1000 % 1000));
            return 1;
        }
    }
    return 0;
}

void check_all_sensors(k90305_block* table)
{
    for (size_t i = 0; i < SENSOR_COUNT; ++i) {
        frontend_entry entry;
        frontend_for_sensor(&entry, table, static_cast<int>(i));
        sensor_good[i] = vertical_crcs_good(entry.group) ? 1 : 0;
        if (sensor_good[i])
            eventlog("INFO: %s: sensor %zu: OK\n", "check_all_sensors", i + 1);
        else
            eventlog("ERROR: %s: sensor %zu: FAILED\n", "check_all_sensors", i + 1);
    }
}

int init_sensors_once(k90305_block* table, const frontend_entry* list)
{
    sensor_power_all_on();
    each(list, [](int, k90305_block* g) {
        if (!power_good(g))
            SENSOR_REQUIRE(false);
    });
    set_irq_capture_checks(0);
    slvs_disable_and_reset(list);

    each(list, [](int i, k90305_block* g) { ctrl_modify(i, g, FRONTEND_CTRL_ENABLE, 0); });
    sensor_sleep_us(1);
    each(list, [](int i, k90305_block* g) { ctrl_modify(i, g, 0, FRONTEND_CTRL_ENABLE); });
    sensor_sleep_us(1);

    ioset32(table[K90305_SLOT_CSR], CSR_SYSTEM_CONTROL, CSR_CONTROL_SENSOR_IF_ENABLE);
    each(list, [](int i, k90305_block* g) { ctrl_modify(i, g, 0, FRONTEND_CTRL_LANES); });
    sensor_sleep_us(1);
    each(list, [](int, k90305_block* g) { iowrite32(ctrl_of(g), FRONTEND_REG_24, 400); });

    int64_t start = sensor_now_us();
    mode1_6lanes(list);
    log_elapsed("configuration sent to sensors in %ld.%03ld s\n", start);

    sleep_ms(100);
    each(list, [](int i, k90305_block* g) {
        ctrl_modify(i, g, FRONTEND_CTRL_SLVS_ENABLE | FRONTEND_CTRL_SLVS_RESET, FRONTEND_CTRL_SLVS_ENABLE);
    });
    video_light_set_integration_times();
    int good = wait_for_good_condition_with_timing(list, vertical_crcs_good, "good vertical test-pattern CRCs");
    check_all_sensors(table);
    set_irq_capture_checks(1);
    return good;
}

float gain_from_code(int64_t code)
{
    return static_cast<float>(-20.0 * std::log10((2048.0 - static_cast<double>(code)) / 2048.0) - 9.54);
}

int frame_select(void)
{
    return sensor_is_frontend_30p_enabled() ? 1 : 0;
}

} // namespace

extern "C" {

const float integration_time_table[4] = {30.0f, 10.0f, 33.333332f, 16.666666f};

void (*sensor_set_analog_gain_cb)(int, float) = null_sensor_set_analog_gain_cb;
void null_sensor_set_analog_gain_cb(int, float) {}

void sensor_sleep_us(unsigned long us)
{
    KVOS_usleep(us);
}
int64_t sensor_now_us(void)
{
    return KVOS_now64();
}

// ---- front-end lists --------------------------------------------------

int frontends_with_sensor(k90305_block* table, frontend_entry* list)
{
    int n = 0;
    for (int i = 0; i < SENSOR_COUNT; ++i)
        if (has_sensor(i))
            list[n++] = {i, table + K90305_SLOT_FRONTEND(i)};
    list[n] = {0, nullptr};
    return n;
}

void frontend_for_sensor(frontend_entry* out, k90305_block* table, int i)
{
    if (i < 0 || i >= SENSOR_COUNT)
        SENSOR_REQUIRE(false);
    *out = {i, table + K90305_SLOT_FRONTEND(i)};
}

void for_each_sensor(const frontend_entry* list, void (*fn)(int, k90305_block*))
{
    each(list, fn);
}

// ---- presence and power -----------------------------------------------

int has_sensor(int i)
{
    static const char* const files[] = {"/run/hwconfig/has_sensor_1", "/run/hwconfig/has_sensor_2",
                                        "/run/hwconfig/has_sensor_3", "/run/hwconfig/has_sensor_4"};
    static pthread_once_t checked = PTHREAD_ONCE_INIT;
    pthread_once(&checked, [] {
        static const char* const status[] = {"/run/hwconfig/id_sb1_status", "/run/hwconfig/id_sb2_status",
                                             "/run/hwconfig/id_sb3_status", "/run/hwconfig/id_sb4_status"};
        for (const char* path : status) {
            const std::string text = std::string("access(\"") + path + "\", F_OK) == 0";
            KV_REQUIRE(access(kvpath::sysroot_path(path).c_str(), F_OK) == 0, text.c_str(),
                       "platform/platform/korvane/sensor/sensor", "has_sensor");
        }
    });
    SENSOR_REQUIRE_TEXT(static_cast<size_t>(i) < sizeof files / sizeof *files, "i < sizeof files / sizeof *files");
    return access(kvpath::sysroot_path(files[i]).c_str(), F_OK) == 0 ? 1 : 0;
}

int sensor_is_good(int i)
{
    SENSOR_REQUIRE_TEXT(static_cast<size_t>(i) < sizeof sensor_good / sizeof *sensor_good,
                        "i < sizeof sensor_good / sizeof *sensor_good");
    return sensor_good[i];
}

int is_sensor_enabled(int i)
{
    return power_good(group_of(i)) ? 1 : 0;
}

int write_to_hwmon_file(const char* name, const char* text)
{
    char path[512];
    const char* logical = hwmon_sysfs_file_path(name, path, sizeof path);
    const int fd = kvpath_open_attribute_for_writing(logical, O_TRUNC);
    FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (fd >= 0 && file == nullptr)
        close(fd);
    if (file == nullptr) {
        eventlog("sensor: Failed to open %s\n", logical);
        return 0;
    }
    size_t length = std::strlen(text);
    int ok = 1;
    if (std::fwrite(text, 1, length, file) != length || std::fflush(file) != 0) {
        eventlog("sensor: Failed to write %s to hwmon: %s\n", text, logical);
        ok = 0;
    }
    if (std::fclose(file) != 0) {
        eventlog("sensor: Failed to close file: %s\n", logical);
        ok = 0;
    }
    return ok;
}

int sensor_power_all_on(void)
{
    bool fitted[SENSOR_COUNT];
    bool on[SENSOR_COUNT] = {};
    for (int i = 0; i < SENSOR_COUNT; ++i) {
        fitted[i] = has_sensor(i);
        if (fitted[i] && !switch_power(i, "on\n"))
            SENSOR_REQUIRE(false && "Could not power on all active sensors");
    }
    for (int round = 0; round < POWER_ROUNDS; ++round) {
        sleep_ms(POLL_MS);
        bool all = true;
        for (int i = 0; i < SENSOR_COUNT; ++i) {
            if (!fitted[i] || on[i])
                continue;
            on[i] = read_millivolts(i) > POWER_ON_MILLIVOLTS && is_sensor_enabled(i);
            all = all && on[i];
        }
        if (all)
            return 1;
    }
    SENSOR_REQUIRE(false && "Timeout during sensor power up");
    return 0;
}

int sensor_power_all_off(k90305_block* table)
{
    frontend_entry list[SENSOR_COUNT + 1];
    frontends_with_sensor(table, list);
    set_irq_capture_checks(0);
    slvs_disable_and_reset(list);
    each(list, [](int i, k90305_block* g) {
        ctrl_modify(i, g, 6, 0);
        ctrl_modify(i, g, 7, 0);
    });
    sleep_ms(POLL_MS);
    each(list, [](int i, k90305_block*) {
        if (!switch_power(i, "off\n"))
            SENSOR_REQUIRE(false && "Could not power off all active sensors");
    });
    for (int round = 0; round < POWER_ROUNDS; ++round) {
        sleep_ms(POLL_MS);
        bool all = true;
        each(list, [&](int, k90305_block* g) { all = all && !power_good(g); });
        if (all)
            return 1;
    }
    SENSOR_REQUIRE(false && "Timeout during sensor power down");
    return 0;
}

// ---- start-up ---------------------------------------------------------

int init_sensors(k90305_block* table)
{
    int64_t start = sensor_now_us();
    frontend_entry list[SENSOR_COUNT + 1];
    frontends_with_sensor(table, list);
    int good = init_sensors_once(table, list);
    if (!good)
        eventlog("ERROR: %s: unable to configure all available sensors\n", "init_sensors");
    log_elapsed("total time setting up sensors and front-ends: %ld.%03ld s\n", start);
    return good ? 1 : 0;
}

int sensor_reconfig(k90305_block* table)
{
    frontend_entry list[SENSOR_COUNT + 1];
    if (frontends_with_sensor(table, list) == 0)
        return 0;
    sensor_set_testpattern_mode(list, 1, SENSOR_TESTPATTERN_BLACK);
    wait_for_good_condition_with_timing(list, black_crcs_good, "good black test-pattern CRCs");
    mode1_6lanes(list);
    return 1;
}

void disable_sensor_testpattern(k90305_block* table)
{
    frontend_entry list[SENSOR_COUNT + 1];
    frontends_with_sensor(table, list);
    sensor_set_testpattern_mode(list, 0, 0);
}

int sensor_set_testpattern_mode(const frontend_entry* list, int on, int kind)
{
    KVOS_mutexLock(spi_mutex());
    SpiSequence sequence(list);
    if (on) {
        sequence.write(SENSOR_PAGE, SENSOR_REG_TESTPATTERN_KIND, static_cast<uint8_t>(kind));
        sequence.write(SENSOR_PAGE, SENSOR_REG_TESTPATTERN, SENSOR_TESTPATTERN_ON);
    } else {
        sequence.write(SENSOR_PAGE, SENSOR_REG_TESTPATTERN, 0);
    }
    sequence.wait_fifos_empty();
    KVOS_mutexUnlock(spi_mutex());
    return sequence.all_sent() ? 0 : -1;
}

int sensor_is_frontend_30p_enabled(void)
{
    return ioread32(ctrl_of(group_of(0)), FRONTEND_CTRL) & FRONTEND_CTRL_FULL_RATE ? 0 : 1;
}

void sensor_enable_full_rate(void)
{
    fpga_frontend_ctrl_modify(0, FRONTEND_CTRL_FULL_RATE);
}
void sensor_disable_full_rate(void)
{
    fpga_frontend_ctrl_modify(FRONTEND_CTRL_FULL_RATE, 0);
}

// ---- SPI --------------------------------------------------------------

int write_spi_register_to_sensor(k90305_block* group, uint8_t page, uint16_t reg, uint8_t value)
{
    KVOS_mutexLock(spi_mutex());
    int result = write_spi_register_to_sensor_unlocked(group, page, reg, value);
    KVOS_mutexUnlock(spi_mutex());
    return result;
}

int write_spi_register_to_sensor_unlocked(k90305_block* group, uint8_t page, uint16_t reg, uint8_t value)
{
    k90305_block spi = spi_of(group);
    // A master that never gets ready must not hang the caller (and with it
    // everyone waiting for the SPI lock).
    int round = 0;
    while (!(ioread32(spi, SPI_STATUS) & SPI_STATUS_READY)) {
        if (++round > SENSOR_SPI_POLL_ROUNDS) {
            eventlog("%s: sensor %d: SPI master not ready, register %u not written\n", __func__, index_of(group) + 1,
                     reg);
            return -1;
        }
        sleep_ms(POLL_MS);
    }
    iowrite32(spi, SPI_CONTROL, SPI_CONTROL_WRITING);
    fpga_port_write(spi, SPI_FIFO, page);
    fpga_port_write(spi, SPI_FIFO, reg >> 8);
    fpga_port_write(spi, SPI_FIFO, reg & 0xFF);
    fpga_port_write(spi, SPI_FIFO, value);
    iowrite32(spi, SPI_CONTROL, 0);
    return 0;
}

int wait_for_empty_spi_fifo(int index, k90305_block* group)
{
    k90305_block spi = spi_of(group);
    int round = 0;
    while (!(ioread32(spi, SPI_STATUS) & SPI_STATUS_FIFO_EMPTY)) {
        if (++round > SENSOR_SPI_POLL_ROUNDS) {
            eventlog("%s: sensor %d: SPI FIFO still not empty\n", __func__, index + 1);
            return -1;
        }
        sleep_ms(POLL_MS);
    }
    return 0;
}

void enable_spi_sync_mode(int index, k90305_block* group)
{
    ctrl_modify(index, group, 0, FRONTEND_CTRL_SPI_SYNC);
}

void disable_spi_sync_mode(int index, k90305_block* group)
{
    ctrl_modify(index, group, FRONTEND_CTRL_SPI_SYNC, 0);
}

// ---- exposure ---------------------------------------------------------

void sensor_set_analog_gain(int i, float db)
{
    // A gain read back from the sensor lands a hair below its own code in
    // floating point; without the allowance, restoring it would lower the
    // gain by one step.
    double raw = (1.0 - std::pow(10.0, -(static_cast<double>(db) + 9.54) / 20.0)) * 2048.0 + 1e-3;
    // Limited while still floating point: NaN and out-of-range gains never
    // reach the integer conversion.
    int64_t code = !(raw > 0.0) ? 0 : raw >= MAX_GAIN_CODE ? MAX_GAIN_CODE : static_cast<int64_t>(raw);
    sensor_set_analog_gain_cb(i, gain_from_code(code));
    KVOS_mutexLock(spi_mutex());
    write_spi_register_to_sensor_unlocked(group_of(i), SENSOR_PAGE, SENSOR_REG_GAIN_HIGH,
                                          static_cast<uint8_t>(code >> 8));
    write_spi_register_to_sensor_unlocked(group_of(i), SENSOR_PAGE, SENSOR_REG_GAIN_LOW,
                                          static_cast<uint8_t>(code & 0xFF));
    KVOS_mutexUnlock(spi_mutex());
}

float sensor_get_analog_gain(int i)
{
    k90305_block ctrl = ctrl_of(group_of(i));
    int64_t code = (ioread32(ctrl, FRONTEND_GAIN_LOW) >> 24) | ((ioread32(ctrl, FRONTEND_GAIN_HIGH_SHUTTER) & 7u) << 8);
    return gain_from_code(code);
}

void sensor_set_default_analog_gain(int i)
{
    sensor_set_analog_gain(i, DEFAULT_GAIN_DB);
}
float sensor_max_analog_gain(void)
{
    return 17.505772f;
}
float sensor_min_analog_gain(void)
{
    return DEFAULT_GAIN_DB;
}

void sensor_set_integration_time(int i, float ms)
{
    const int f = frame_select();
    const float clocks_per_line = f ? 800.0f : 400.0f;
    const int v = static_cast<int>((ioread32(ctrl_of(group_of(i)), FRONTEND_FRAME_COUNT) >> 8) & 0xFFFF);
    const float max_lines = static_cast<float>(3000 * (f + 1) - 4);
    float lines = static_cast<float>(3000 * (f - v + 1)) - (ms / 1000.0f * 72000000.0f - 104.0f) / clocks_per_line;
    // Clamped as a float: a negative or NaN count has no unsigned value.
    if (!(lines >= 8.0f))
        lines = 8.0f;
    else if (lines > max_lines)
        lines = max_lines;
    uint32_t count = static_cast<uint32_t>(lines);
    KVOS_mutexLock(spi_mutex());
    write_spi_register_to_sensor_unlocked(group_of(i), SENSOR_PAGE, SENSOR_REG_SHUTTER_HIGH,
                                          static_cast<uint8_t>(count >> 8));
    write_spi_register_to_sensor_unlocked(group_of(i), SENSOR_PAGE, SENSOR_REG_SHUTTER_LOW,
                                          static_cast<uint8_t>(count & 0xFF));
    KVOS_mutexUnlock(spi_mutex());
}

float sensor_get_integration_time(int i)
{
    const int f = frame_select();
    const float clocks_per_line = f ? 800.0f : 400.0f;
    const uint32_t word = ioread32(ctrl_of(group_of(i)), FRONTEND_GAIN_HIGH_SHUTTER);
    const int shutter = static_cast<int>((word >> 8) & 0xFFFF);
    const int v = static_cast<int>((ioread32(ctrl_of(group_of(i)), FRONTEND_FRAME_COUNT) >> 8) & 0xFFFF);
    return (clocks_per_line * static_cast<float>(3000 * (f - v + 1) - shutter) + 104.0f) * 1000.0f / 72000000.0f;
}

int video_light_set_frequency(int f)
{
    if (f > 1 || f < 0)
        return 0;
    current_light_frequency = f;
    video_light_set_integration_times();
    return 1;
}

int video_light_get_frequency(void)
{
    return current_light_frequency;
}

const char* video_light_get_frequency_as_str(int f)
{
    return f == 0 ? "VIDEO_LIGHT_FREQ_50" : f == 1 ? "VIDEO_LIGHT_FREQ_60" : "unknown";
}

void video_light_set_integration_times(void)
{
    const float ms = integration_time_table[2 * current_light_frequency + (frame_select() ? 0 : 1)];
    for (int i = 0; i < SENSOR_COUNT; ++i)
        sensor_set_integration_time(i, ms);
}

void sensor_set_vwinpos(int i, int rows, int ipp)
{
    sensor_set_vwinpos_ignore_defpix(i, rows);
    k90305_block* group = iomapbus() + K90305_SLOT_IPP(ipp);
    const uint32_t offset = static_cast<uint32_t>(rows) * 5088u;
    iowrite32(group[int{IPP_WEST} + IPP_HALF_DEFPIX_CORRECTION], DEFPIX_CORRECTION_ROW_OFFSET, offset);
    iowrite32(group[int{IPP_EAST} + IPP_HALF_DEFPIX_CORRECTION], DEFPIX_CORRECTION_ROW_OFFSET, offset);
}

void sensor_set_vwinpos_ignore_defpix(int i, int rows)
{
    KVOS_mutexLock(spi_mutex());
    write_spi_register_to_sensor_unlocked(group_of(i), SENSOR_PAGE, SENSOR_REG_VWIN_HIGH,
                                          static_cast<uint8_t>(rows >> 8 & 0xFF));
    write_spi_register_to_sensor_unlocked(group_of(i), SENSOR_PAGE, SENSOR_REG_VWIN_LOW,
                                          static_cast<uint8_t>(rows & 0xFF));
    KVOS_mutexUnlock(spi_mutex());
}

int sensor_get_vwinpos(int i)
{
    k90305_block ctrl = ctrl_of(group_of(i));
    return static_cast<int>((ioread32(ctrl, FRONTEND_VWIN_LOW) >> 24) |
                            ((ioread32(ctrl, FRONTEND_VWIN_HIGH) & 0xFu) << 8));
}

// ---- noise model ------------------------------------------------------

int sensor_blacklevel(void)
{
    return 50;
}
int sensor_whitelevel(void)
{
    return 1023;
}
float sensor_conversion_gain(float g)
{
    return 2.0f * std::pow(10.0f, -g / 20.0f);
}
float sensor_read_noise_var(float x)
{
    return x > 59 ? 43.56f : 4.84f;
}
float sensor_fixedpattern_noise_var(float x)
{
    return x > 59 ? 1.96f : 0.49f;
}

// ---- SLVS watch -------------------------------------------------------

void m00534_frontend_ctrl_clear_irq_capture(int, k90305_block* group)
{
    iowrite32(ctrl_of(group), FRONTEND_IRQ_CAPTURE, FRONTEND_IRQ_CAPTURE_CLEAR);
}

void set_irq_capture_checks(int on)
{
    KVOS_mutexLock(slvs_mutex());
    if (on) {
        frontend_entry list[SENSOR_COUNT + 1];
        frontends_with_sensor(iomapbus(), list);
        each(list, m00534_frontend_ctrl_clear_irq_capture);
    }
    do_slvs_irq_capture_check = on != 0;
    KVOS_mutexUnlock(slvs_mutex());
}

void sensor_check_slvs_irq_capture(void)
{
    KVOS_mutexLock(slvs_mutex());
    if (!do_slvs_irq_capture_check) {
        KVOS_mutexUnlock(slvs_mutex());
        return;
    }
    frontend_entry list[SENSOR_COUNT + 1];
    frontends_with_sensor(iomapbus(), list);
    if (slvs_irq_capture_suspend_counter > 0) {
        if (slvs_irq_capture_suspend_counter-- == 1)
            each(list, m00534_frontend_ctrl_clear_irq_capture);
    } else {
        each(list, [](int i, k90305_block* g) {
            uint32_t capture = ioread32(ctrl_of(g), FRONTEND_IRQ_CAPTURE);
            if (capture & CAPTURE_BITS) {
                if (!slvs_irq_capture_error_reported[i])
                    eventlog("%s: ERROR: sensor %d: ie_slvs_phy_ready: %d, ie_slvs_skew_aligned: "
                             "%d, slvs2csi_fifo_ready: %d, slvs_out_of_sync: %d\n",
                             "check_good_slvs_irq_capture", i + 1, (capture >> 1) & 1, (capture >> 2) & 1,
                             (capture >> 6) & 1, (capture >> 13) & 1);
                slvs_irq_capture_error_reported[i] = 1;
                m00534_frontend_ctrl_clear_irq_capture(i, g);
            } else if (slvs_irq_capture_error_reported[i]) {
                eventlog("%s: INFO: sensor %d: good\n", "check_good_slvs_irq_capture", i + 1);
                slvs_irq_capture_error_reported[i] = 0;
            }
        });
    }
    KVOS_mutexUnlock(slvs_mutex());
}

void sensor_shortly_suspend_slvs_irq_checking(void)
{
    KVOS_mutexLock(slvs_mutex());
    slvs_irq_capture_suspend_counter = 2;
    KVOS_mutexUnlock(slvs_mutex());
}

int omvar_sensor_status(void)
{
    return 0;
}
int is_omvar_sensor_csi_enabled(void)
{
    return 1;
}
int is_omvar_sensor_slvs_enabled(void)
{
    return 1;
}
}
