#include "accelerometer/accel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

#include "eventlog/eventlog.h"

const char* const accel_default_accelerometer = "accelerometer";
const char* const accel_lis3dh_sample_freq = "400";

namespace {

accel_entry* g_all_accelerometers = nullptr;
pthread_once_t must_initialize = PTHREAD_ONCE_INIT;

constexpr double DEGREES = 180.0 / M_PI;

void ensure_discovered()
{
    pthread_once(&must_initialize, accel_platform_device_search);
}

void set_identity(double matrix[3][3])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            matrix[r][c] = r == c ? 1.0 : 0.0;
}

// Roll and pitch of a vector in degrees. The stabiliser keeps the roll
// meaningful when the camera points almost straight up or down (x and y
// near zero); the sign of y, negative zero included, picks the half plane.
void angles(const accel_filter* filter, const double* v, double* roll, double* pitch)
{
    const double x = v[0];
    const double y = v[1];
    const double z = v[2];
    *pitch = std::atan2(z, std::sqrt(x * x + y * y)) * DEGREES;
    const double s = std::copysign(std::sqrt(y * y + filter->stabiliser * z * z), y);
    *roll = std::atan2(x, s) * DEGREES;
}

// The difference brought into the threshold's reach across the +-180 seam.
double wrapped(double difference, double threshold)
{
    if (difference < -threshold)
        return difference + 360.0;
    if (difference > threshold)
        return difference - 360.0;
    return difference;
}

void add_sample(accel_filter* filter, const double* raw)
{
    double raw_rotated[3];
    accel_translate(filter, raw_rotated, raw);
    double raw_roll;
    double raw_pitch;
    angles(filter, raw_rotated, &raw_roll, &raw_pitch);
    if (!filter->started) {
        memcpy(filter->filtered, raw, sizeof filter->filtered);
        memcpy(filter->rotated, raw_rotated, sizeof filter->rotated);
        filter->roll = filter->rollMax = filter->rollMin = raw_roll;
        filter->pitch = filter->pitchMax = filter->pitchMin = raw_pitch;
        filter->started = 1;
        filter->jumpSeen = 0;
    }
    const double dp = wrapped(raw_pitch - filter->pitch, filter->threshold);
    const double dr = wrapped(raw_roll - filter->roll, filter->threshold);
    if (std::fabs(dp) > filter->threshold || std::fabs(dr) > filter->threshold) {
        memcpy(filter->filtered, raw, sizeof filter->filtered);
        filter->jumpSeen = 1;
    } else {
        for (int i = 0; i < 3; ++i)
            filter->filtered[i] = (1.0 - filter->coefficient) * raw[i] + filter->coefficient * filter->filtered[i];
    }
    accel_translate(filter, filter->rotated, filter->filtered);
    angles(filter, filter->rotated, &filter->roll, &filter->pitch);
    if (raw_pitch > filter->pitchMax)
        filter->pitchMax = raw_pitch;
    if (raw_roll > filter->rollMax)
        filter->rollMax = raw_roll;
    if (raw_pitch < filter->pitchMin)
        filter->pitchMin = raw_pitch;
    if (raw_roll < filter->rollMin)
        filter->rollMin = raw_roll;
}

int finish_text(int written, int size)
{
    if (size <= 0 || written < 0)
        return 0;
    return written < size ? written : size;
}

} // namespace

void accel_helper_register(const char* name, void* data, accel_create_op create)
{
    if (accel_find_registered(name)) {
        eventlog("accelerometer: Error: Device '%s' registered twise\n", name);
        return;
    }
    auto* entry = static_cast<accel_entry*>(calloc(1, sizeof(accel_entry)));
    char* copy = strdup(name);
    if (!entry || !copy) {
        eventlog("accelerometer: Error: out of memory registering '%s'\n", name);
        free(entry);
        free(copy);
        return;
    }
    entry->name = copy;
    entry->data = data;
    entry->create = create;
    entry->next = g_all_accelerometers;
    g_all_accelerometers = entry;
}

accel_entry* accel_find_registered(const char* name)
{
    for (accel_entry* entry = g_all_accelerometers; entry; entry = entry->next)
        if (strcmp(entry->name, name) == 0)
            return entry;
    return nullptr;
}

accel_entry* accel_helper_find(const char* name)
{
    if (!name || strcmp(name, "default") == 0)
        name = accel_default_accelerometer;
    return accel_find_registered(name);
}

void accel_platform_adjust_device(accel_device*, const char*) {}

accel_device* accel_create(const char* name)
{
    ensure_discovered();
    accel_entry* entry = accel_helper_find(name);
    if (!entry)
        return nullptr;
    // Zeroed, so that nothing (counts, angles of a device never sampled) is
    // read before it is set.
    auto* device = static_cast<accel_device*>(calloc(1, sizeof(accel_device)));
    if (!device)
        return nullptr;
    device->data = entry->data;
    if (entry->create(device, entry->name, entry->data) != 0) {
        free(device);
        return nullptr;
    }
    device->samples = 10;
    accel_filter& filter = device->filter;
    filter.coefficient = 0.96;
    filter.stabiliser = 0.05;
    filter.threshold = 10.0;
    filter.jumpSeen = 0;
    filter.started = 0;
    set_identity(filter.matrix);
    accel_platform_adjust_device(device, entry->name);
    return device;
}

void accel_destroy(accel_device* device)
{
    if (!device)
        return;
    if (device->close)
        device->close(device->handle);
    free(device);
}

int accel_measure(accel_device* device, double* out, int count)
{
    if (count < 0)
        count = device->samples;
    for (int taken = 0; taken < count; ++taken) {
        double raw[3];
        const int result = device->read(device->handle, raw);
        if (result != 0)
            return result;
        add_sample(&device->filter, raw);
    }
    if (out) {
        out[0] = device->filter.roll;
        out[1] = device->filter.pitch;
    }
    return 0;
}

void accel_set_filter_coef(accel_device* device, double coefficient)
{
    device->filter.coefficient = coefficient;
}

void accel_set_filter_threshold(accel_device* device, double threshold)
{
    device->filter.threshold = threshold;
}

const char* accel_getname(int index)
{
    ensure_discovered();
    if (index < 0)
        return nullptr;
    accel_entry* entry = g_all_accelerometers;
    for (; entry && index > 0; --index)
        entry = entry->next;
    return entry ? entry->name : nullptr;
}

int accel_create_string(const accel_filter* filter, int verbose, char* buffer, int size)
{
    if (size <= 0)
        return 0;
    const size_t length = static_cast<size_t>(size);
    if (!verbose)
        return finish_text(snprintf(buffer, length, "Roll: %4.2lf Pitch: %4.2lf", filter->roll, filter->pitch), size);
    return finish_text(snprintf(buffer, length, "Roll: %4.4lf (%4.4lf to %4.4lf)  Pitch: %4.4lf (%4.4lf to %4.4lf) %s",
                                filter->roll, filter->rollMin, filter->rollMax, filter->pitch, filter->pitchMin,
                                filter->pitchMax, filter->jumpSeen ? "-Tilt-" : ""),
                       size);
}

int accel_create_raw_string(const double* v, char* buffer, int size)
{
    if (size <= 0)
        return 0;
    return finish_text(snprintf(buffer, static_cast<size_t>(size), "X: %4.4lf Y: %4.4lf Z: %4.4lf", v[0], v[1], v[2]),
                       size);
}

void accel_rotate_vector(accel_filter* filter, double ax, double ay, double az, double angle)
{
    const double theta = angle * M_PI / 180.0;
    const double length = std::sqrt(ax * ax + ay * ay + az * az);
    const double u = ax / length;
    const double v = ay / length;
    const double w = az / length;
    const double co = std::cos(theta);
    const double si = std::sin(theta);
    const double t = 1.0 - co;
    const double m[3][3] = {
        {co + u * u * t, u * v * t - w * si, u * w * t + v * si},
        {u * v * t + w * si, co + v * v * t, v * w * t - u * si},
        {u * w * t - v * si, v * w * t + u * si, co + w * w * t},
    };
    memcpy(filter->matrix, m, sizeof m);
}

void accel_scale_axis(accel_filter* filter, double sx, double sy, double sz)
{
    for (auto& row : filter->matrix) {
        row[0] *= sx;
        row[1] *= sy;
        row[2] *= sz;
    }
}

void accel_swap_axis(accel_filter* filter, int a, int b)
{
    if (a < 0 || a > 2 || b < 0 || b > 2)
        return;
    for (auto& row : filter->matrix) {
        const double kept = row[a];
        row[a] = row[b];
        row[b] = kept;
    }
}

void accel_translate(const accel_filter* filter, double* out, const double* in)
{
    double result[3];
    for (int r = 0; r < 3; ++r)
        result[r] = filter->matrix[r][0] * in[0] + filter->matrix[r][1] * in[1] + filter->matrix[r][2] * in[2];
    memcpy(out, result, sizeof result);
}
