/*
 * Provides board-level control: it reads the main-board revision, switches sensor-board power
 * through sysfs, and passes video, test-pattern, memory and status requests on to the FPGA
 * register functions. system_ctrl_init() stores the revision and starts from a powered-off sensor
 * board. Enabling and disabling that board then share a timestamp that enforces a minimum off
 * time, and they keep power, the zoom PWM and the sensor-board GPIOs in a fixed order.
 */
#include "tumbel_utils/system_ctrl.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "fpga/fpga_regs.h"
#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"
#include "logging/hlog.h"
#include "tumbel_runtime/tumbel_clock.h"
#include "tumbel_utils/gpio_utils.h"

namespace {

constexpr const char* power_file = "/sys/devices/platform/sensorboard_power_ctrl.0/power_value";
constexpr const char* revision_file = "/run/hwconfig/ver";
constexpr const char* sensor_id_file = "/sys/bus/i2c/devices/2-0027/read";
constexpr int64_t power_off_ms = 2000;
constexpr unsigned max_revision = 25;

int mainboard_revision = 0;
// Time of the last successful system_ctrl_sensor_board_disable(); zero until then.
struct timespec ts_sensor_board_disabled = {0, 0};

int64_t milliseconds(const struct timespec& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A whole text of decimal digits that fits below `limit`.
bool parse_decimal(const char* text, unsigned long limit, unsigned long* value)
{
    // Only digits are accepted: no sign, space or empty text. The limit itself is allowed, so with
    // limit 25 "25" passes and "26" fails. *value is untouched on failure.
    if (text[0] == '\0')
        return false;
    unsigned long n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + static_cast<unsigned long>(*p - '0');
        if (n > limit)
            return false;
    }
    *value = n;
    return true;
}

using Setter = void (*)(void);
using Tester = int (*)(void);
struct PatternOutput {
    Setter enable;
    Setter disable;
    Tester enabled;
};
// Indexed by system_ctrl_output, so the rows must stay in the order HDMI, SDI, DSP, DP.
const PatternOutput pattern_outputs[] = {
    {fpga_system_ctrl_hdmi_testpattern_enable, fpga_system_ctrl_hdmi_testpattern_disable,
     fpga_system_ctrl_hdmi_testpattern_enabled},
    {fpga_system_ctrl_sdi_testpattern_enable, fpga_system_ctrl_sdi_testpattern_disable,
     fpga_system_ctrl_sdi_testpattern_enabled},
    {fpga_system_ctrl_dsp_testpattern_enable, fpga_system_ctrl_dsp_testpattern_disable,
     fpga_system_ctrl_dsp_testpattern_enabled},
    {fpga_system_ctrl_dp_testpattern_enable, fpga_system_ctrl_dp_testpattern_disable,
     fpga_system_ctrl_dp_testpattern_enabled},
};

const PatternOutput* pattern_output(int output)
{
    // The bound must match the table's length. Callers treat a null result as nothing to do.
    if (output < 0 || output > 3)
        return nullptr;
    return &pattern_outputs[output];
}

// One line of `file`, opened from `path`, into `buffer` (see read_line).
void read_line_of(FILE* file, const char* path, char* buffer, int size)
{
    if (file == nullptr) {
        // errno is copied first, since the calls that follow may change it. The buffer is not
        // touched on this path, so callers must have emptied it.
        int error = errno;
        hlog_error("system_utils: Failed to open %s, errno=%d (%s)\n", path, error, strerror(error));
        return;
    }
    if (fgets(buffer, size, file) == nullptr) {
        // An empty file also ends here, as fgets returns null at end of file.
        buffer[0] = '\0';
        hlog_error("system_utils: Failed to read from %s\n", path);
    }
    fclose(file);
    // Cuts at the newline if there is one; a line longer than the buffer is kept up to size - 1
    // characters.
    buffer[strcspn(buffer, "\n")] = '\0';
}

// read_line of a driver's sysfs attribute, which the storage reader refuses.
void read_attribute_line(const char* path, char* buffer, int size)
{
    buffer[0] = '\0';
    read_line_of(kvpath_fopen_attribute(path), path, buffer, size);
}

} // namespace

extern "C" {

void read_line(const char* path, char* buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return;
    buffer[0] = '\0';
    read_line_of(kvpath_fopen_regular(path), path, buffer, size);
}

int set_sensorboard_power(const char* path, int value)
{
    // O_CLOEXEC keeps the descriptor out of programs started by this process.
    int fd = open(kvpath::sysroot_path(path).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        hlog_error("motor: failed to open %s\n", path);
        return -1;
    }
    if (lseek(fd, 0, SEEK_SET) != 0) {
        hlog_error("motor: lseek of %s failed\n", path);
        close(fd);
        return -1;
    }
    char text[16];
    // The longest int takes 11 characters, so with newline and terminator 13 of the 16 bytes are
    // used.
    int length = snprintf(text, sizeof text, "%d\n", value);
    ssize_t written = write(fd, text, static_cast<size_t>(length));
    close(fd);
    // A short write counts as a failure too; for value 1 the expected length is 2.
    if (written != length) {
        hlog_error("motor: write of %s failed\n", path);
        return -1;
    }
    return 0;
}

int system_ctrl_init(void)
{
    char text[10];
    read_line(revision_file, text, sizeof text);
    unsigned long number = 0;
    if (parse_decimal(text, max_revision, &number)) {
        // Revision text "3" gives 'A' + 3 = 'D'.
        mainboard_revision = 'A' + static_cast<int>(number);
    } else {
        // A bad revision is logged and stored as 0 but does not make init fail.
        mainboard_revision = 0;
        hlog_error("system_ctrl: No valid main-board revision in %s\n", revision_file);
    }
    int result = 0;
    // Power is written just when the board reads as on. A failure is remembered rather than
    // returned at once, so the zoom PWM is still forced low.
    if (system_ctrl_sensor_board_enabled() && set_sensorboard_power(power_file, 0) != 0) {
        hlog_error("system_ctrl: Failed to power off sensorboard\n");
        result = -1;
    }
    fpga_system_ctrl_zoom_pwm_forcelow();
    return result;
}

void system_ctrl_sensor_board_enable(void)
{
    struct timespec now;
    tumbel_clock_now(&now);
    // The difference is taken as unsigned, so a clock that went backwards gives a huge value and
    // no wait instead of a very long one.
    uint64_t since = static_cast<uint64_t>(milliseconds(now) - milliseconds(ts_sensor_board_disabled));
    if (since < static_cast<uint64_t>(power_off_ms))
        tumbel_clock_msleep(static_cast<unsigned>(power_off_ms - static_cast<int64_t>(since)));
    if (set_sensorboard_power(power_file, 1) != 0) {
        hlog_error("system_ctrl: Failed to power on sensorboard\n");
        return;
    }
    // The PWM is released once the board has power; if power-on fails it stays as it was.
    fpga_system_ctrl_zoom_pwm_release();
    // A GPIO failure is logged, and the board stays powered.
    if (gpio_utils_sensorboard_init() != 0)
        hlog_error("system_ctrl: Failed to init GPIOs on sensorboard\n");
}

void system_ctrl_sensor_board_disable(void)
{
    // Teardown runs opposite to enabling: the GPIOs are given up first, then the power. If either
    // step fails the function returns, leaving the PWM and the timestamp unchanged.
    if (gpio_utils_sensorboard_exit() != 0) {
        hlog_error("system_ctrl: Failed to exit GPIOs on sensorboard\n");
        return;
    }
    if (set_sensorboard_power(power_file, 0) != 0) {
        hlog_error("system_ctrl: Failed to power off sensorboard\n");
        return;
    }
    fpga_system_ctrl_zoom_pwm_forcelow();
    // Taken after the power is really off, so the 2000 ms count from there.
    tumbel_clock_now(&ts_sensor_board_disabled);
}

int system_ctrl_sensor_board_enabled(void)
{
    int fd = kvpath_open_attribute(power_file, 0);
    if (fd < 0) {
        hlog_error("motor: failed to open %s\n", power_file);
        return 0;
    }
    // Room for 16 bytes and the terminator.
    char text[17] = {};
    // Reads at most 16 bytes into 17 zeroed ones, so the text handed to strtol is terminated.
    ssize_t got = read(fd, text, 16);
    close(fd);
    if (got < 1 || got > 16) {
        hlog_error("motor: read of %s failed\n", power_file);
        return 0;
    }
    char* end = nullptr;
    // Base 0 also accepts hexadecimal with 0x and octal with a leading 0. If end has not moved,
    // there was no number.
    long value = strtol(text, &end, 0);
    if (end == text) {
        hlog_error("motor: invalid number read from %s\n", power_file);
        return 0;
    }
    // Just the value 1 means on. Failures above return 0 as well, so system_ctrl_init() then skips
    // the power-off.
    return value == 1 ? 1 : 0;
}

int system_ctrl_get_mainboard_revision(void)
{
    return mainboard_revision;
}

void system_ctrl_hdmi_enable(void)
{
    fpga_system_ctrl_hdmi_enable();
}
void system_ctrl_hdmi_disable(void)
{
    fpga_system_ctrl_hdmi_disable();
}
int system_ctrl_hdmi_enabled(void)
{
    return fpga_system_ctrl_hdmi_enabled();
}
void system_ctrl_dp_redriver_enable(void)
{
    fpga_system_ctrl_dp_redriver_enable();
}
void system_ctrl_dp_redriver_disable(void)
{
    fpga_system_ctrl_dp_redriver_disable();
}
int system_ctrl_dp_redriver_enabled(void)
{
    return fpga_system_ctrl_dp_redriver_enabled();
}

void system_ctrl_sdi_enable(void)
{
    // The HD setting is made before the output is switched on; system_ctrl_sdi_disable() turns off
    // the output alone.
    fpga_system_ctrl_sdi_hd_enable();
    fpga_system_ctrl_sdi_enable();
}

void system_ctrl_sdi_disable(void)
{
    fpga_system_ctrl_sdi_disable();
}
int system_ctrl_sdi_enabled(void)
{
    return fpga_system_ctrl_sdi_enabled();
}
void system_ctrl_videoport_enable(void)
{
    fpga_system_ctrl_videoport_enable();
}
void system_ctrl_videoport_disable(void)
{
    fpga_system_ctrl_videoport_disable();
}
int system_ctrl_videoport_enabled(void)
{
    return fpga_system_ctrl_videoport_enabled();
}

void system_ctrl_testpattern_enable(int output)
{
    if (const PatternOutput* o = pattern_output(output))
        o->enable();
}

void system_ctrl_testpattern_disable(int output)
{
    if (const PatternOutput* o = pattern_output(output))
        o->disable();
}

int system_ctrl_testpattern_enabled(int output)
{
    const PatternOutput* o = pattern_output(output);
    // An unknown output number reads as disabled.
    return o ? o->enabled() : 0;
}

void system_ctrl_testpattern_disableAll(void)
{
    // Covers the four table outputs; the HDMI 480p pattern has its own switch and is not touched.
    for (int output = 0; output <= 3; ++output)
        system_ctrl_testpattern_disable(output);
}

void system_ctrl_hdmi_480p_testpattern_enable(void)
{
    fpga_system_ctrl_hdmi_480p_testpattern_enable();
}
void system_ctrl_hdmi_480p_testpattern_disable(void)
{
    fpga_system_ctrl_hdmi_480p_testpattern_disable();
}
int system_ctrl_hdmi_480p_testpattern_enabled(void)
{
    return fpga_system_ctrl_hdmi_480p_testpattern_enabled();
}

void system_ctrl_ddr3_0_reset(int on)
{
    // A non-zero argument puts the memory into reset, zero releases it.
    if (on)
        fpga_system_ctrl_ddr3_reset_enable();
    else
        fpga_system_ctrl_ddr3_reset_disable();
}

int system_ctrl_ddr3_0_init_ok(void)
{
    // Needs all three: initialisation done, calibration successful and no failure flag. The result
    // is normalised to 0 or 1.
    return fpga_system_status_ddr3_init_done() && fpga_system_status_ddr3_calibration_success() &&
                   !fpga_system_status_ddr3_calibration_fail()
               ? 1
               : 0;
}

int system_ctrl_ddr3_0_init_done(void)
{
    return fpga_system_status_ddr3_init_done();
}
int system_ctrl_ddr3_0_calibration_success(void)
{
    return fpga_system_status_ddr3_calibration_success();
}
int system_ctrl_ddr3_0_calibration_fail(void)
{
    return fpga_system_status_ddr3_calibration_fail();
}
int system_ctrl_ddr3_0_afi_reset(void)
{
    return fpga_system_status_ddr3_afi_reset();
}

int system_status_framebuffer_error(void)
{
    // Checks stop at the first error found. The first four sources are reported as 1, the last one
    // with the value its function returns.
    if (fpga_system_status_framebuffer_0_error() || fpga_system_status_noisefilter_rd_0_error() ||
        fpga_system_status_noisefilter_rd_1_error() || fpga_system_status_noisefilter_wr_0_error())
        return 1;
    return fpga_system_status_noisefilter_wr_1_error();
}

int system_ctrl_get_fpga_sysid(void)
{
    return fpga_get_sysid();
}
int system_ctrl_get_fpga_hw_timestamp(void)
{
    return fpga_get_hw_timestamp();
}
int system_ctrl_get_fpga_sw_timestamp(void)
{
    return fpga_get_sw_timestamp();
}
int system_ctrl_get_system_frequency(void)
{
    return fpga_get_system_frequency();
}

int system_ctrl_is_sys_plls_locked(void)
{
    // The sensor master PLL is asked just when the video PLL is locked; both must be locked for a
    // non-zero result.
    if (!fpga_system_status_pll_video_locked())
        return 0;
    return fpga_system_status_pll_sensor_master_locked();
}

int system_ctrl_get_pi_focus(void)
{
    return fpga_system_status_focus_pi();
}
int system_ctrl_get_pi_iris(void)
{
    return fpga_system_status_iris_pi();
}
int system_ctrl_get_pi_zoom(void)
{
    // For zoom the wide-end signal is the one reported.
    return fpga_system_status_zoom_pi_wide();
}
int system_status_emif_request_end_error(void)
{
    return fpga_system_status_emif_request_end_error();
}
int system_status_emif_write_error(void)
{
    return fpga_system_status_emif_write_error();
}
int system_status_emif_read_error(void)
{
    return fpga_system_status_emif_read_error();
}
void system_status_emif_request_end_error_clear(void)
{
    fpga_system_status_emif_request_end_error_clear();
}
void system_status_emif_write_error_clear(void)
{
    fpga_system_status_emif_write_error_clear();
}
void system_status_emif_read_error_clear(void)
{
    fpga_system_status_emif_read_error_clear();
}

int system_ctrl_is_imx121(void)
{
    // Room for the ten digits of 4294967295, a newline and the terminator.
    char text[12];
    read_attribute_line(sensor_id_file, text, sizeof text);
    // A file that could not be read was already logged and leaves the text empty; NOT_SET is an
    // accepted state and is not logged.
    if (text[0] == '\0' || strcmp(text, "NOT_SET") == 0)
        return 0;
    unsigned long id = 0;
    if (!parse_decimal(text, 0xFFFFFFFFul, &id)) {
        hlog_error("system_ctrl: No valid sensor id in %s\n", sensor_id_file);
        return 0;
    }
    // Bits 4 to 7 select the kind: id 160 (0xA0) gives 10 and id 192 (0xC0) gives 12, both an
    // IMX121, while 176 (0xB0) gives 11 and returns 0. Failures return 0 too, so callers cannot
    // tell them from another sensor.
    unsigned long kind = (id >> 4) & 0xF;
    return kind == 10 || kind == 12 ? 1 : 0;
}
}
