/*
 * Controls GPIO lines by writing and reading text files below /sys/class/gpio. Paths are built in
 * a fixed buffer, and opens, reads, writes and closes go through the installed GPIO device
 * operations, while the test for an exported line uses stat on the sysroot path. The sensor-board
 * lines must be exported and made outputs by gpio_utils_sensorboard_init() before their LED and
 * write-protect functions can work. The named functions at the end add a line number and a
 * polarity to gpio_set_value() and gpio_get_value().
 */
#include "tumbel_utils/gpio_utils.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "devops/devops.h"
#include "kvpath/sysroot.h"
#include "logging/hlog.h"

namespace {

const kv_devops* devops()
{
    // Looked up on each use, so operations installed later take effect with the next call.
    return kv_devops_of(KV_DEVCLASS_GPIO);
}

constexpr const char* gpio_dir = "/sys/class/gpio";
constexpr int path_room = 64;
constexpr int sensorboard_gpios[] = {104, 105, 106, 107, 108};

// A logical sysfs path in a 64-byte buffer; false when it does not fit.
template <typename... Args>
bool gpio_path(char (&path)[path_room], const char* format, Args... args)
{
    // Every format must begin with %s for the directory. snprintf returns the length it needed, so
    // 64 already means the text was cut, as the terminator needs a byte.
    int length = snprintf(path, sizeof path, format, gpio_dir, args...);
    if (length > 0 && length < path_room)
        return true;
    hlog_error("gpio_utils: GPIO path does not fit in %d bytes\n", path_room);
    return false;
}

int flags_of(const char* mode)
{
    // Takes fopen-style names: "ab" for the export files, "rb+" for attributes; other names open
    // read-only.
    if (strcmp(mode, "ab") == 0)
        return O_WRONLY | O_APPEND;
    if (strcmp(mode, "rb+") == 0)
        return O_RDWR;
    return O_RDONLY;
}

int write2file(const char* path, const char* mode, const char* text)
{
    int fd = kv_dev_open(devops(), path, flags_of(mode));
    if (fd < 0) {
        hlog_error("gpio_utils: Cannot open gpio file \"%s\"\n", path);
        return 0;
    }
    size_t length = strlen(text);
    ssize_t written = kv_dev_write(devops(), fd, text, length);
    // Closed before the result is checked, so the descriptor is released on success and failure
    // alike. A short write counts as a failure.
    kv_dev_close(devops(), fd);
    if (written != static_cast<ssize_t>(length)) {
        hlog_error("gpio_utils: Failed writing to file \"%s\"\n", path);
        return 0;
    }
    return 1;
}

bool exported(int gpio)
{
    char path[path_room];
    if (!gpio_path(path, "%s/gpio%d", gpio))
        return false;
    struct stat info;
    // Exporting a line makes sysfs create its gpioN directory, so the directory's presence is the
    // test.
    return stat(kvpath::sysroot_path(path).c_str(), &info) == 0;
}

int export_gpio_check_error(int gpio)
{
    // Sysfs refuses to export a line twice; skipping it here lets init be repeated.
    if (exported(gpio))
        return 0;
    char path[path_room];
    char number[16];
    snprintf(number, sizeof number, "%d", gpio);
    if (!gpio_path(path, "%s/export") || !write2file(path, "ab", number)) {
        hlog_error("gpio_utils: Failed to export GPIO %d (%s)\n", gpio, gpio_as_str(gpio));
        return -1;
    }
    return 0;
}

int unexport_gpio_check_error(int gpio)
{
    // A line that is not exported counts as done, so exit can follow a partial init.
    if (!exported(gpio))
        return 0;
    char path[path_room];
    char number[16];
    snprintf(number, sizeof number, "%d", gpio);
    if (!gpio_path(path, "%s/unexport") || !write2file(path, "ab", number)) {
        hlog_error("gpio_utils: Failed to unexport GPIO %d (%s)\n", gpio, gpio_as_str(gpio));
        return -1;
    }
    return 0;
}

int set_direction_check_error(int gpio)
{
    char path[path_room];
    // Writing "high" makes the line an output that starts at 1 in one step; "out" would start it
    // low, turning LEDs on and write protection off.
    if (!gpio_path(path, "%s/gpio%d/direction", gpio) || !write2file(path, "rb+", "high")) {
        hlog_error("gpio_utils: Failed to set direction for GPIO %d (%s)\n", gpio, gpio_as_str(gpio));
        return -1;
    }
    return 0;
}

int pi_led_id2pin(int led)
{
    // Indexed by LED number, which must be 0 to 2. The lines are not in numeric order: LED 0 is
    // 105 and LED 1 is 104.
    static const int pins[] = {105, 104, 106};
    assert(led >= 0 && led <= 2);
    return pins[led];
}

int eeprom_wp_id2pin(int id)
{
    assert(id == 0 || id == 1);
    return id == 1 ? 107 : 108;
}

// Active-low outputs read as "enabled" when 0, and when they cannot be read.
int low_means_on(int gpio)
{
    uint8_t value = 0;
    if (!gpio_get_value(gpio, &value))
        return 1;
    return value == 0 ? 1 : 0;
}

int value_or_zero(int gpio)
{
    // A failed read gives 0, so callers cannot tell it from a low line except by the log.
    uint8_t value = 0;
    return gpio_get_value(gpio, &value) ? value : 0;
}

} // namespace

extern "C" {

const char* gpio_as_str(int gpio)
{
    switch (gpio) {
    case 104: return "PI led iris";
    case 105: return "PI led focus";
    case 106: return "PI led zoom";
    case 107: return "WP EEPROM AT24C512(sensor board)";
    // Reached by any number outside 104 to 107, so the text is meaningful just for 108.
    default: return "WP EEPROM PCA9500(sensor board)";
    }
}

int gpio_set_value(int gpio, int value)
{
    char path[path_room];
    if (!gpio_path(path, "%s/gpio%d/value", gpio))
        return 0;
    // Any non-zero value is written as "1".
    return write2file(path, "rb+", value ? "1" : "0");
}

int gpio_get_value(int gpio, uint8_t* value)
{
    char path[path_room];
    if (!gpio_path(path, "%s/gpio%d/value", gpio))
        return 0;
    int fd = kv_dev_open(devops(), path, O_RDONLY);
    if (fd < 0) {
        hlog_error("gpio_utils: Cannot open gpio value file \"%s\"\n", path);
        return 0;
    }
    char byte = 0;
    // One byte is enough and leaves the newline after the digit unread. *value is set on success
    // only.
    ssize_t got = kv_dev_read(devops(), fd, &byte, 1);
    kv_dev_close(devops(), fd);
    if (got != 1 || (byte != '0' && byte != '1')) {
        hlog_error("gpio_utils: Invalid value read from gpio file \"%s\"\n", path);
        return 0;
    }
    *value = static_cast<uint8_t>(byte - '0');
    return 1;
}

int gpio_utils_sensorboard_init(void)
{
    // Results are 0 or -1, so ORing them tries all lines and still returns -1 if one failed.
    // Directions are set in a second pass because the direction file appears with the export.
    int result = 0;
    for (int gpio : sensorboard_gpios)
        result |= export_gpio_check_error(gpio);
    // Outputs start high: LEDs off, EEPROMs write protected.
    for (int gpio : sensorboard_gpios)
        result |= set_direction_check_error(gpio);
    return result;
}

int gpio_utils_sensorboard_exit(void)
{
    int result = 0;
    for (int gpio : sensorboard_gpios)
        result |= unexport_gpio_check_error(gpio);
    return result;
}

void gpio_phy_hdmi_enable(void)
{
    // The HDMI PHY line is active low: 0 enables it.
    gpio_set_value(85, 0);
}

void gpio_phy_hdmi_disable(void)
{
    gpio_set_value(85, 1);
}

int gpio_phy_hdmi_enabled(void)
{
    return low_means_on(85);
}

void gpio_red_led_watchdog_enable(void)
{
    // Unlike the HDMI and photo-interrupter lines, this one is active high.
    gpio_set_value(37, 1);
}

void gpio_red_led_watchdog_disable(void)
{
    gpio_set_value(37, 0);
}

int gpio_factory_reset_button(void)
{
    return value_or_zero(46);
}

int gpio_12v_sense_visca(void)
{
    return value_or_zero(51);
}

int gpio_12v_sense_poe(void)
{
    return value_or_zero(80);
}

int gpio_12v_sense_jack(void)
{
    return value_or_zero(82);
}

int gpio_pi_led_enable(int led)
{
    return gpio_set_value(pi_led_id2pin(led), 0);
}

int gpio_pi_led_disable(int led)
{
    return gpio_set_value(pi_led_id2pin(led), 1);
}

int gpio_pi_led_enabled(int led)
{
    return low_means_on(pi_led_id2pin(led));
}

int gpio_eeprom_wp_enable(int id)
{
    return gpio_set_value(eeprom_wp_id2pin(id), 1);
}

int gpio_eeprom_wp_disable(int id)
{
    return gpio_set_value(eeprom_wp_id2pin(id), 0);
}

int gpio_eeprom_wp_enabled(int id)
{
    // Protection is active high, and an unreadable line reports 0, the opposite of the active-low
    // queries, which report 1.
    return value_or_zero(eeprom_wp_id2pin(id));
}
}
