#include "udevutil/udev_util.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <libudev.h>
#include <memory>

#include "eventlog/eventlog.h"

namespace {

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
using Udev = std::unique_ptr<udev, UdevDeleter>;
using Enumerate = std::unique_ptr<udev_enumerate, UdevDeleter>;
using Device = std::unique_ptr<udev_device, UdevDeleter>;

// The udev context and an enumeration of it, or null with the line logged.
Enumerate make_enumerate(const char* caller, Udev& context)
{
    context.reset(udev_new());
    if (!context) {
        eventlog("%s: Can't create udev\n", caller);
        return nullptr;
    }
    Enumerate enumerate(udev_enumerate_new(context.get()));
    if (!enumerate)
        eventlog("%s: Can't create udev enumerate\n", caller);
    return enumerate;
}

bool add_subsystem(const char* caller, udev_enumerate* e, const char* subsystem)
{
    if (subsystem && udev_enumerate_add_match_subsystem(e, subsystem) < 0) {
        eventlog("%s: Can't add subsystem\n", caller);
        return false;
    }
    return true;
}

bool add_property(const char* caller, udev_enumerate* e, const char* name, const char* value)
{
    if (udev_enumerate_add_match_property(e, name, value) < 0) {
        eventlog("%s: Can't add property\n", caller);
        return false;
    }
    return true;
}

bool scan(const char* caller, udev_enumerate* e)
{
    if (udev_enumerate_scan_devices(e) < 0) {
        eventlog("%s: Can't scan devices\n", caller);
        return false;
    }
    return true;
}

} // namespace

extern "C" {

int udev_gpio_get_base(const char* pattern)
{
    static const char caller[] = "udev_gpio_get_base";
    Udev context;
    Enumerate e = make_enumerate(caller, context);
    if (!e || !add_subsystem(caller, e.get(), "gpio") || !scan(caller, e.get()))
        return -1;
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get()))
    {
        const char* path = udev_list_entry_get_name(entry);
        if (!std::strstr(path, pattern) || !std::strstr(path, "/gpio/gpiochip"))
            continue;
        Device device(udev_device_new_from_syspath(context.get(), path));
        const char* base = device ? udev_device_get_sysattr_value(device.get(), "base") : nullptr;
        return base ? std::atoi(base) : -1;
    }
    return -1;
}

int udev_get_path(const udev_property_match* properties, size_t count, const char* attribute, const char* value,
                  const char* subsystem, char* dst, size_t size)
{
    static const char caller[] = "udev_get_path";
    assert(size != 0);
    assert((properties && count > 0) || (attribute && value));
    if (!subsystem)
        eventlog("%s: called without subsystem set\n", caller);
    Udev context;
    Enumerate e = make_enumerate(caller, context);
    if (!e)
        return -1;
    if (udev_enumerate_add_match_is_initialized(e.get()) < 0) {
        eventlog("%s: Can't add is_initialized\n", caller);
        return -1;
    }
    if (!add_subsystem(caller, e.get(), subsystem))
        return -1;
    if (attribute && value && udev_enumerate_add_match_sysattr(e.get(), attribute, value) < 0) {
        eventlog("%s: Can't add sysattr\n", caller);
        return -1;
    }
    for (size_t i = 0; properties && i < count; ++i)
        if (!add_property(caller, e.get(), properties[i].name, properties[i].value))
            return -1;
    if (!scan(caller, e.get()))
        return -1;
    udev_list_entry* first = udev_enumerate_get_list_entry(e.get());
    if (!first)
        return -1;
    const char* path = udev_list_entry_get_name(first);
    if (std::strlen(path) >= size)
        return -1;
    std::strcpy(dst, path);
    return 0;
}

int udev_get_path_from_driver(const char* driver, const char* subsystem, char* dst, size_t size)
{
    if (!subsystem)
        eventlog("%s: called without subsystem set (driver: %s)\n", "udev_get_path_from_driver", driver);
    const udev_property_match match{"DRIVER", driver};
    return udev_get_path(&match, 1, nullptr, nullptr, subsystem, dst, size);
}

int udev_get_path_from_attr(const char* attribute, const char* value, const char* subsystem, char* dst, size_t size)
{
    if (!subsystem)
        eventlog("%s: called without subsystem set\n", "udev_get_path_from_attr");
    return udev_get_path(nullptr, 0, attribute, value, subsystem, dst, size);
}

int udev_get_path_all_from_driver(const char* driver, const char* subsystem, char (*dst)[UDEV_UTIL_PATH_SIZE], int max)
{
    static const char caller[] = "udev_get_path_all_from_driver";
    Udev context;
    Enumerate e = make_enumerate(caller, context);
    if (!e || !add_subsystem(caller, e.get(), subsystem) || !add_property(caller, e.get(), "DRIVER", driver) ||
        !scan(caller, e.get()))
        return -1;
    udev_list_entry* list = udev_enumerate_get_list_entry(e.get());
    if (!list) {
        eventlog("%s: Can't get device list\n", caller);
        return -1;
    }
    int n = 0;
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, list)
    {
        if (n >= max) {
            eventlog("%s: Number of devices greater than max. number of devices\n", caller);
            return -1;
        }
        const char* path = udev_list_entry_get_name(entry);
        if (std::strlen(path) >= UDEV_UTIL_PATH_SIZE) {
            eventlog("%s: Device path length is greater than max. path length\n", caller);
            return -1;
        }
        std::strcpy(dst[n++], path);
    }
    dst[n][0] = '\0';
    return 0;
}

} // extern "C"
