// Device operations: the one seam between a driver and its device node.
//
// Each device class (lens motors, SPI, I2C, V4L2/HDMI, CEC, UIO interrupts,
// the motor class) has one of these tables in the process-wide registry
// below, and its driver makes every call on its device through it. The
// default table makes the real system calls on the device path under the
// system root; the board simulator installs tables of its own so that the
// same driver code runs on a PC.
#pragma once

#include <poll.h>
#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kv_devops {
    // `path` is the logical device path ("/dev/focus0"); the table decides
    // where it really lives. Returns a descriptor or -1 with errno set.
    int (*open)(void* ctx, const char* path, int flags);
    int (*close)(void* ctx, int fd);
    int (*ioctl)(void* ctx, int fd, unsigned long request, void* arg);
    int (*poll)(void* ctx, struct pollfd* fds, nfds_t count, int timeout_ms);
    ssize_t (*read)(void* ctx, int fd, void* buffer, size_t length);
    ssize_t (*write)(void* ctx, int fd, const void* buffer, size_t length);
    void* ctx;
    // Memory-mapped device buffers (video capture). Tables written before
    // these existed leave them null, which means the real system calls.
    void* (*mmap)(void* ctx, void* addr, size_t length, int prot, int flags, int fd, off_t offset)
#ifdef __cplusplus
        = nullptr
#endif
        ;
    int (*munmap)(void* ctx, void* addr, size_t length)
#ifdef __cplusplus
        = nullptr
#endif
        ;
};

// The real system calls, opening device paths under the system root.
const struct kv_devops* kv_devops_system(void);

// The device classes of the registry: each names the devices one driver
// reaches through one table.
enum kv_devclass {
    KV_DEVCLASS_LENS_MOTOR,    // lens motors ("/dev/focus0")
    KV_DEVCLASS_STATS_BUFFER,  // statistics buffers ("/dev/pbuf")
    KV_DEVCLASS_I2C,           // I2C buses ("/dev/i2c-N")
    KV_DEVCLASS_EEPROM,        // EEPROM contents
    KV_DEVCLASS_HDMI,          // V4L2 HDMI transmitter and receiver nodes
    KV_DEVCLASS_CEC,           // CEC adapters ("/dev/cecN")
    KV_DEVCLASS_VIDEO_CAPTURE, // V4L2 capture from the FPGA video DMA
    KV_DEVCLASS_SPI,           // spidev
    KV_DEVCLASS_UIO_IRQ,       // the UIO interrupt wrapper
    KV_DEVCLASS_MOTOR_CLASS,   // the motor class ("/dev/<motor>")
    KV_DEVCLASS_GPIO,          // sysfs GPIO
    KV_DEVCLASS_COUNT
};

// Installs `ops` for every device of `devclass` in this process; null
// restores the system calls. Returns the table it replaces (null for the
// system calls). The table must outlive its installation.
const struct kv_devops* kv_devops_install(enum kv_devclass devclass, const struct kv_devops* ops);
// The table installed for `devclass`, or null for the system calls; the
// kv_dev_* calls take either.
const struct kv_devops* kv_devops_of(enum kv_devclass devclass);

// Calls through a table; a null table means the system table.
int kv_dev_open(const struct kv_devops* ops, const char* path, int flags);
int kv_dev_close(const struct kv_devops* ops, int fd);
int kv_dev_ioctl(const struct kv_devops* ops, int fd, unsigned long request, void* arg);
int kv_dev_poll(const struct kv_devops* ops, struct pollfd* fds, nfds_t count, int timeout_ms);
ssize_t kv_dev_read(const struct kv_devops* ops, int fd, void* buffer, size_t length);
ssize_t kv_dev_write(const struct kv_devops* ops, int fd, const void* buffer, size_t length);
// MAP_FAILED with errno set on failure, as mmap(2).
void* kv_dev_mmap(const struct kv_devops* ops, void* addr, size_t length, int prot, int flags, int fd, off_t offset);
int kv_dev_munmap(const struct kv_devops* ops, void* addr, size_t length);

#ifdef __cplusplus
}
#endif
