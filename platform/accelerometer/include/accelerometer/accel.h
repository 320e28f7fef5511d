// The board's accelerometers: found once per process (LIS3DH chips of the
// IIO subsystem, named by their device-tree node), read from sysfs, turned
// through a 3x3 matrix, low-pass filtered with a jump detector, and reported
// as roll and pitch in degrees.
//
// A device and its filter have no lock: one thread at a time uses a device.
#pragma once

extern "C" {

struct accel_device;
typedef int (*accel_read_op)(void* handle, double* xyz);
typedef void (*accel_close_op)(void* handle);
typedef int (*accel_create_op)(accel_device* device, const char* name, void* data);

struct accel_filter {
    double coefficient; // weight of the old filtered value
    double stabiliser;  // keeps roll defined when the camera looks up or down
    double threshold;   // degrees; a larger change resets the filter
    unsigned char jumpSeen;
    unsigned char started;
    double filtered[3]; // sensor axes
    double rotated[3];  // matrix x filtered
    double roll;
    double pitch;
    double rollMax;
    double pitchMax;
    double rollMin;
    double pitchMin;
    double matrix[3][3]; // out = matrix x in
};

struct accel_device {
    void* data;
    void* handle;
    accel_read_op read;
    accel_close_op close;
    int samples;
    accel_filter filter;
};

struct accel_entry {
    char* name;
    void* data;
    accel_create_op create;
    accel_entry* next;
};

// The IIO driver's data: the three raw-value files of one device (logical
// sysfs paths).
struct accel_generic1_paths {
    char* x;
    char* y;
    char* z;
};

extern const char* const accel_default_accelerometer; // "accelerometer"
extern const char* const accel_lis3dh_sample_freq;    // "400"

// Null, "default" or an exact device-tree name. Null when there is no such
// accelerometer or its driver fails.
accel_device* accel_create(const char* name);
void accel_destroy(accel_device* device);
// Takes `count` samples (the device's default when negative) into the
// filter and writes roll and pitch to out when given. 0, or the first read
// error (out is then left alone).
int accel_measure(accel_device* device, double* out, int count);
void accel_set_filter_coef(accel_device* device, double coefficient);
void accel_set_filter_threshold(accel_device* device, double threshold);
// The index-th registered name, newest first; null past the end.
const char* accel_getname(int index);

// The length written; the buffer size when the text was cut.
int accel_create_string(const accel_filter* filter, int verbose, char* buffer, int size);
int accel_create_raw_string(const double* v, char* buffer, int size);

void accel_rotate_vector(accel_filter* filter, double ax, double ay, double az, double angle);
void accel_scale_axis(accel_filter* filter, double sx, double sy, double sz);
void accel_swap_axis(accel_filter* filter, int a, int b);
void accel_translate(const accel_filter* filter, double* out, const double* in);

// The registry, filled once by discovery.
void accel_helper_register(const char* name, void* data, accel_create_op create);
accel_entry* accel_helper_find(const char* name);
accel_entry* accel_find_registered(const char* name);
void accel_platform_device_search(void);
void accel_platform_adjust_device(accel_device* device, const char* name);

// How devices are found: the sysfs paths of the devices of a subsystem
// whose "name" attribute is `chip`, in enumeration order. 0, or -1 when the
// enumeration cannot be made.
typedef void (*accel_found_fn)(void* arg, const char* syspath);
struct accel_enumerator {
    int (*enumerate)(void* ctx, const char* subsystem, const char* chip, accel_found_fn found, void* arg);
    void* ctx;
};
// libudev, which sees the real /sys only.
const accel_enumerator* accel_udev_enumerator(void);
// The directory "/sys/bus/<subsystem>/devices" under the system root.
const accel_enumerator* accel_sysfs_enumerator(void);
// The enumerator discovery uses; unless set, libudev on the camera and the
// sysfs directory under a system root. Set it before the first use.
void accel_set_enumerator(const accel_enumerator* enumerator);

void accel_search_lis3dh_devices(const accel_enumerator* enumerator);
void accel_generic1_register_devices(const accel_enumerator* enumerator, const char* subsystem, const char* chip,
                                     const char* frequency, const char* scale);
int accel_driver_generic1_create(accel_device* device, const char* name, void* data);
int accel_driver_generic1_read(void* handle, double* xyz);
void accel_driver_generic1_close(void* handle);
// Reads a number from a sysfs file (logical path). 0, or -1.
int accel_read_float(const char* path, double* value);
// A new string "<syspath>/<attribute>", cut to 1023 characters.
char* accel_mkdevpath(const char* syspath, const char* attribute);
}
