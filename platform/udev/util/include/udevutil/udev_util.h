// Device paths found with libudev: a GPIO chip's number base, the first
// device of a subsystem matching properties or an attribute, and every
// device bound to a driver. 0 (or the base) for success, -1 for failure.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct udev_property_match {
    const char* name;
    const char* value;
};

enum { UDEV_UTIL_PATH_SIZE = 128 };

// The "base" attribute of the first gpiochip whose system path contains
// pattern; -1 when none does.
int udev_gpio_get_base(const char* pattern);
// The system path of the first initialised device of subsystem that has the
// attribute value (when both are given) and every property.
int udev_get_path(const struct udev_property_match* properties, size_t count, const char* attribute, const char* value,
                  const char* subsystem, char* dst, size_t size);
int udev_get_path_from_driver(const char* driver, const char* subsystem, char* dst, size_t size);
int udev_get_path_from_attr(const char* attribute, const char* value, const char* subsystem, char* dst, size_t size);
// Every device bound to driver, one path per slot, then an empty slot: dst
// needs max + 1 slots.
int udev_get_path_all_from_driver(const char* driver, const char* subsystem, char (*dst)[UDEV_UTIL_PATH_SIZE], int max);

#ifdef __cplusplus
}
#endif
