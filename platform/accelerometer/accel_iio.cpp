// Discovery of the IIO accelerometers and the IIO driver that reads them.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <dirent.h>
#include <libudev.h>

#include "accelerometer/accel.h"
#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"

namespace {

const accel_enumerator* g_enumerator = nullptr;

// A sysfs attribute as udev gives it: up to the first NUL (device-tree
// properties end with one), trailing white space removed. False when the
// attribute is missing.
bool read_attribute(const std::string& syspath, const char* attribute, std::string& value)
{
    const std::string logical = syspath + "/" + attribute;
    const int fd = kvpath_open_attribute(logical.c_str(), 0);
    if (fd < 0)
        return false;
    char buffer[256];
    const ssize_t length = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (length < 0)
        return false;
    buffer[length] = '\0';
    value = buffer;
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
    return true;
}

void write_attribute(const std::string& syspath, const char* attribute, const char* value)
{
    const std::string path = kvpath::sysroot_path(syspath + "/" + attribute);
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The chip keeps working at its defaults when a setting is refused.
    [[maybe_unused]] const ssize_t ignored = write(fd, value, strlen(value));
    close(fd);
}

int udev_enumerate_devices(void*, const char* subsystem, const char* chip, accel_found_fn found, void* arg)
{
    udev* context = udev_new();
    if (!context)
        return -1;
    int result = -1;
    udev_enumerate* enumeration = udev_enumerate_new(context);
    if (enumeration && udev_enumerate_add_match_subsystem(enumeration, subsystem) >= 0 &&
        udev_enumerate_add_match_sysattr(enumeration, "name", chip) >= 0 &&
        udev_enumerate_scan_devices(enumeration) >= 0) {
        for (udev_list_entry* entry = udev_enumerate_get_list_entry(enumeration); entry;
             entry = udev_list_entry_get_next(entry))
            found(arg, udev_list_entry_get_name(entry));
        result = 0;
    }
    if (enumeration)
        udev_enumerate_unref(enumeration);
    udev_unref(context);
    return result;
}

int sysfs_enumerate_devices(void*, const char* subsystem, const char* chip, accel_found_fn found, void* arg)
{
    const std::string directory = std::string("/sys/bus/") + subsystem + "/devices";
    DIR* listing = opendir(kvpath::sysroot_path(directory).c_str());
    if (!listing)
        return -1;
    for (dirent* entry; (entry = readdir(listing));) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string syspath = directory + "/" + entry->d_name;
        std::string name;
        if (read_attribute(syspath, "name", name) && name == chip)
            found(arg, syspath.c_str());
    }
    closedir(listing);
    return 0;
}

const accel_enumerator udev_enumerator{udev_enumerate_devices, nullptr};
const accel_enumerator sysfs_enumerator{sysfs_enumerate_devices, nullptr};

struct Registration {
    const char* frequency;
    const char* scale;
};

void free_paths(accel_generic1_paths* paths)
{
    free(paths->x);
    free(paths->y);
    free(paths->z);
    free(paths);
}

void register_device(void* arg, const char* syspath_text)
{
    const auto* registration = static_cast<const Registration*>(arg);
    const std::string syspath = syspath_text;
    std::string name;
    if (!read_attribute(syspath, "of_node/velmo-accelname", name))
        return;
    write_attribute(syspath, "sampling_frequency", registration->frequency);
    write_attribute(syspath, "in_accel_x_scale", registration->scale);
    write_attribute(syspath, "in_accel_y_scale", registration->scale);
    write_attribute(syspath, "in_accel_z_scale", registration->scale);
    auto* paths = static_cast<accel_generic1_paths*>(calloc(1, sizeof(accel_generic1_paths)));
    if (!paths)
        return;
    paths->x = accel_mkdevpath(syspath_text, "in_accel_x_raw");
    paths->y = accel_mkdevpath(syspath_text, "in_accel_y_raw");
    paths->z = accel_mkdevpath(syspath_text, "in_accel_z_raw");
    if (!paths->x || !paths->y || !paths->z) {
        free_paths(paths);
        return;
    }
    // The registry refuses a second device of the same name, and says so.
    const bool duplicate = accel_find_registered(name.c_str()) != nullptr;
    accel_helper_register(name.c_str(), paths, accel_driver_generic1_create);
    if (duplicate)
        free_paths(paths);
}

} // namespace

const accel_enumerator* accel_udev_enumerator(void)
{
    return &udev_enumerator;
}

const accel_enumerator* accel_sysfs_enumerator(void)
{
    return &sysfs_enumerator;
}

void accel_set_enumerator(const accel_enumerator* enumerator)
{
    g_enumerator = enumerator;
}

void accel_platform_device_search(void)
{
    // libudev only sees the real /sys; under a system root the devices are
    // listed from the same sysfs layout there.
    const accel_enumerator* enumerator = g_enumerator;
    if (!enumerator)
        enumerator = kvpath_sysroot()[0] ? accel_sysfs_enumerator() : accel_udev_enumerator();
    accel_search_lis3dh_devices(enumerator);
}

void accel_search_lis3dh_devices(const accel_enumerator* enumerator)
{
    accel_generic1_register_devices(enumerator, "iio", "lis3dh", accel_lis3dh_sample_freq, "0.009806");
}

void accel_generic1_register_devices(const accel_enumerator* enumerator, const char* subsystem, const char* chip,
                                     const char* frequency, const char* scale)
{
    Registration registration{frequency, scale};
    enumerator->enumerate(enumerator->ctx, subsystem, chip, register_device, &registration);
}

int accel_driver_generic1_create(accel_device* device, const char*, void* data)
{
    auto** handle = static_cast<accel_generic1_paths**>(malloc(sizeof(accel_generic1_paths*)));
    if (!handle)
        return -1;
    *handle = static_cast<accel_generic1_paths*>(data);
    device->handle = handle;
    device->read = accel_driver_generic1_read;
    device->close = accel_driver_generic1_close;
    return 0;
}

int accel_driver_generic1_read(void* handle, double* xyz)
{
    const accel_generic1_paths* paths = *static_cast<accel_generic1_paths**>(handle);
    const char* files[3] = {paths->x, paths->y, paths->z};
    for (int axis = 0; axis < 3; ++axis)
        if (accel_read_float(files[axis], &xyz[axis]) != 0)
            return -1;
    return 0;
}

void accel_driver_generic1_close(void* handle)
{
    free(handle);
}

int accel_read_float(const char* path, double* value)
{
    const int fd = kvpath_open_attribute(path, 0);
    if (fd < 0)
        return -1;
    char buffer[32];
    const ssize_t length = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (length <= 0)
        return -1;
    buffer[length] = '\0';
    *value = strtod(buffer, nullptr);
    return 0;
}

char* accel_mkdevpath(const char* syspath, const char* attribute)
{
    char buffer[1024];
    snprintf(buffer, sizeof buffer, "%s/%s", syspath, attribute);
    return strdup(buffer);
}
