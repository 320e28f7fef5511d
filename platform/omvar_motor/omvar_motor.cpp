/*
 * Turns each library call into one request on a motor's descriptor, sent through the operations
 * registered for the lens motor class. Those are looked up again on every call, so tests can swap
 * in a simulated board. Replies land in zeroed locals where they need checking or reordering, and
 * driver text goes through copy_text.
 */
#include "omvar_motor/omvar_motor.h"

#include <fcntl.h>
#include <poll.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "devops/devops.h"
#include "kv/require/require.h"

namespace {

const kv_devops* motor_ops()
{
    return kv_devops_of(KV_DEVCLASS_LENS_MOTOR);
}

bool valid_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The driver's text is not known to be terminated: copy at most `limit`
// characters and always terminate within `size`.
void copy_text(char* text, size_t size, const char* reply, size_t limit)
{
    // Leaves before size - 1 below, which would wrap around for a size of 0.
    if (text == nullptr || size == 0)
        return;
    size_t n = 0;
    // The limit is tested before reply[n] is read. With size 10 at most 9 characters are copied
    // and the terminator lands at index 9.
    while (n < limit && n < size - 1 && n < OMVAR_MOTOR_TEXT_SIZE && reply[n] != '\0') {
        text[n] = reply[n];
        ++n;
    }
    text[n] = '\0';
}

} // namespace

extern "C" {

int omvar_motor_open(const char* name)
{
    char dev[32];
    // strnlen stops at 32, so an unterminated name is not read further; 31 characters pass and 32
    // do not.
    KV_REQUIRE(strnlen(name, sizeof dev) < sizeof dev, "strnlen(name, sizeof dev) < sizeof dev",
               "platform/omvar_motor/omvar_motor", __func__);
    // The name becomes part of a device path: nothing but a plain device
    // name may reach it.
    if (name[0] == '\0') {
        errno = EINVAL;
        return -1;
    }
    for (const char* c = name; *c != '\0'; ++c) {
        if (!valid_name_char(*c)) {
            errno = EINVAL;
            return -1;
        }
    }
    std::memcpy(dev, "/dev/", 5);
    size_t length = strnlen(name, sizeof dev - 6);
    std::memcpy(dev + 5, name, length);
    dev[5 + length] = '\0';
    return kv_dev_open(motor_ops(), dev, O_RDWR);
}

int omvar_motor_close(int fd)
{
    return kv_dev_close(motor_ops(), fd);
}

int omvar_motor_get_range(int fd, int32_t* min, int32_t* max)
{
    omvar_motor_range range{};
    int result = kv_dev_ioctl(motor_ops(), fd, OMVAR_MOTOR_IOC_RANGE, &range);
    if (result == 0) {
        *min = range.min;
        *max = range.max;
    }
    return result;
}

int omvar_motor_get_pos(int fd, int32_t* pos)
{
    return kv_dev_ioctl(motor_ops(), fd, OMVAR_MOTOR_IOC_POSITION, pos);
}

int omvar_motor_goto_pos(int fd, int32_t pos)
{
    omvar_motor_move move{pos, 0};
    return kv_dev_ioctl(motor_ops(), fd, OMVAR_MOTOR_IOC_MOVE, &move);
}

// Waits above 0x7FFFFFFF are capped, since as an int they would turn negative, which poll takes as
// waiting without end.
int omvar_motor_wait(int fd, unsigned ms)
{
    pollfd wanted{fd, POLLIN, 0};
    // One whole wait: the timeout is never longer than asked for.
    int ready = kv_dev_poll(motor_ops(), &wanted, 1, static_cast<int>(ms > 0x7FFFFFFFu ? 0x7FFFFFFFu : ms));
    if (ready < 0)
        return -1;
    if (ready == 0)
        return ETIME;
    // poll reports a bad descriptor as an event, not as a failure, so it is turned into -1 with
    // errno here.
    if (wanted.revents & (POLLERR | POLLNVAL)) {
        errno = wanted.revents & POLLNVAL ? EBADF : EIO;
        return -1;
    }
    return 0;
}

int is_omvar_motor_operative(int fd)
{
    uint32_t status = 0;
    if (kv_dev_ioctl(motor_ops(), fd, OMVAR_MOTOR_IOC_STATUS, &status) != 0)
        return 0;
    // Only the low two bits count and they must be exactly 2: a status of 6 is operative, 3 is
    // not.
    return (status & 3u) == 2u ? 1 : 0;
}

int omvar_motor_calibrate(int fd, char* text, size_t size)
{
    char reply[OMVAR_MOTOR_TEXT_SIZE] = {};
    int result = kv_dev_ioctl(motor_ops(), fd, OMVAR_MOTOR_IOC_CALIBRATE, reply);
    // Copied on failure too; the zeroed reply then gives an empty text if the driver wrote
    // nothing.
    copy_text(text, size, reply, sizeof reply);
    return result;
}

// The first two values change places: a reply of 11, 22, 33 gives a = 22, b = 11, c = 33.
int omvar_motor_goto_pi(int fd, int32_t* a, int32_t* b, int32_t* c, char* text, size_t size)
{
    omvar_motor_pi_reply reply{};
    int result = kv_dev_ioctl(motor_ops(), fd, OMVAR_MOTOR_IOC_GOTO_PI, &reply);
    *a = reply.values[1];
    *b = reply.values[0];
    *c = reply.values[2];
    copy_text(text, size, reply.text, sizeof reply.text);
    return result;
}

int omvar_motor_set_force(int fd, int32_t force)
{
    return kv_dev_ioctl(motor_ops(), fd, OMVAR_MOTOR_IOC_SET_FORCE, &force);
}

int omvar_motor_get_force(int fd, int32_t* force)
{
    return kv_dev_ioctl(motor_ops(), fd, OMVAR_MOTOR_IOC_GET_FORCE, force);
}
}
