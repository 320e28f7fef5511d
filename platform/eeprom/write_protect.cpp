// The write-protect line of the production EEPROM is a GPIO of the SoC's
// controller "ffc02a00.gpio", switched through the sysfs GPIO interface.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "eeprom/eeprom.h"
#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"

namespace {

constexpr const char* GPIO_CLASS = "/sys/class/gpio";
constexpr const char* CONTROLLER_LABEL = "ffc02a00.gpio";
constexpr int PROD_WRITE_PROTECT_LINE = 19;

// The attribute's first line without its line end; "" when unreadable.
std::string read_line(const std::string& logical)
{
    char buffer[64] = {};
    FILE* f = kvpath_fopen_attribute(logical.c_str());
    if (!f)
        return {};
    const bool ok = fgets(buffer, sizeof buffer, f) != nullptr;
    fclose(f);
    if (!ok)
        return {};
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    return line;
}

// The first GPIO number of the controller with that label, -1 when none.
int gpio_base(const char* label)
{
    const std::string root = kvpath::sysroot_path(GPIO_CLASS);
    DIR* dir = opendir(root.c_str());
    if (!dir)
        return -1;
    int base = -1;
    while (const dirent* entry = readdir(dir)) {
        if (strncmp(entry->d_name, "gpiochip", 8) != 0)
            continue;
        const std::string chip = std::string(GPIO_CLASS) + "/" + entry->d_name;
        if (read_line(chip + "/label") != label)
            continue;
        const std::string text = read_line(chip + "/base");
        char* end = nullptr;
        const long value = strtol(text.c_str(), &end, 10);
        if (!text.empty() && *end == '\0' && value >= 0 && value < 100000)
            base = static_cast<int>(value);
        break;
    }
    closedir(dir);
    return base;
}

} // namespace

int write_sys_file(const char* directory, const char* file, const char* text)
{
    char logical[256];
    const int n = snprintf(logical, sizeof logical, "%s/%s", directory, file);
    if (n < 0 || static_cast<size_t>(n) >= sizeof logical)
        return -1;
    const int fd = kvpath_open_attribute_for_writing(logical, O_TRUNC);
    if (fd < 0)
        return -1;
    const ssize_t written = write(fd, text, strlen(text));
    close(fd);
    return written == static_cast<ssize_t>(strlen(text)) ? 0 : -1;
}

int write_protect_enable(int enable, int line)
{
    const int base = gpio_base(CONTROLLER_LABEL);
    if (base < 0)
        return -1;
    const int gpio = base + line;
    char number[16];
    char directory[64];
    snprintf(number, sizeof number, "%d", gpio);
    snprintf(directory, sizeof directory, "%s/gpio%d", GPIO_CLASS, gpio);
    if (enable) {
        if (write_sys_file(GPIO_CLASS, "export", number) < 0 || write_sys_file(directory, "direction", "out") < 0 ||
            write_sys_file(directory, "value", "0") < 0)
            return -1;
        return 0;
    }
    if (write_sys_file(directory, "value", "1") < 0)
        return -1;
    write_sys_file(directory, "direction", "in");
    write_sys_file(GPIO_CLASS, "unexport", number);
    return 0;
}

int write_enable_prod(struct eeprom_device*)
{
    return write_protect_enable(1, PROD_WRITE_PROTECT_LINE);
}

int write_disable_prod(struct eeprom_device*)
{
    return write_protect_enable(0, PROD_WRITE_PROTECT_LINE);
}
