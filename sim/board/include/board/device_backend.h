// The shared part of the simulator's device-operations backends: named
// nodes opened to numbered descriptors, every ioctl handed to the model
// with the node it was opened on; read and write are not served, poll and
// mmap only by a model that has events or buffers. Drivers on several
// threads may open and close at once.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "devops/devops.h"

namespace board {

class DeviceBackend {
public:
    DeviceBackend(const DeviceBackend&) = delete;
    DeviceBackend& operator=(const DeviceBackend&) = delete;

    const kv_devops* ops() const { return &ops_; }
    // Descriptors opened and not closed.
    size_t open_descriptors() const;

protected:
    explicit DeviceBackend(int first_fd);
    virtual ~DeviceBackend() = default;

    virtual bool has_node(const std::string& path) const = 0;
    // The descriptor of a new open of `path`: by default the next number. A
    // model whose buffers the driver maps with mmap(2) itself returns a real
    // descriptor, or -1 with errno set.
    virtual int new_descriptor(const std::string& path, int flags);
    // Returns 0 or -1 with errno set, as ioctl(2) does.
    virtual int request(int fd, const std::string& path, unsigned long request, void* arg) = 0;
    // Called when a descriptor of `path` is opened, with the open flags.
    virtual void opened(int /*fd*/, const std::string& /*path*/, int /*flags*/) {}
    // Called when a descriptor of `path` is closed.
    virtual void closed(int /*fd*/) {}
    // As poll(2), over descriptors of this backend; the timeout is simulated
    // time. Not served unless overridden.
    virtual int wait(pollfd* fds, nfds_t count, int timeout_ms);
    // A buffer of the node, as mmap(2) at `offset`; MAP_FAILED with errno
    // when there is none.
    virtual void* map(int fd, const std::string& path, size_t length, int prot, off_t offset);
    virtual int unmap(void* addr, size_t length);
    // The node a descriptor was opened on; null when it is not open.
    const std::string* node_of(int fd) const;

private:
    static int open(void* ctx, const char* path, int flags);
    static int close(void* ctx, int fd);
    static int ioctl(void* ctx, int fd, unsigned long request, void* arg);
    static int poll(void* ctx, pollfd* fds, nfds_t count, int timeout_ms);
    static ssize_t read(void* ctx, int fd, void* buffer, size_t length);
    static ssize_t write(void* ctx, int fd, const void* buffer, size_t length);
    static void* mmap(void* ctx, void* addr, size_t length, int prot, int flags, int fd, off_t offset);
    static int munmap(void* ctx, void* addr, size_t length);

    mutable std::mutex open_mutex_;
    std::map<int, std::string> open_;
    int next_fd_;
    kv_devops ops_;
};

} // namespace board
