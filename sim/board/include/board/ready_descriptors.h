// Real descriptors for simulated device nodes whose readiness a reactor
// watches with epoll: each is an eventfd that a model makes readable while
// the node has something to hand out (a V4L2 event, a CEC message) and
// quiet again once it is taken.
#pragma once

#include <map>

namespace board {

class ReadyDescriptors {
public:
    ReadyDescriptors() = default;
    ~ReadyDescriptors();
    ReadyDescriptors(const ReadyDescriptors&) = delete;
    ReadyDescriptors& operator=(const ReadyDescriptors&) = delete;

    // A new quiet descriptor, or -1 with errno set.
    int make();
    // Readable while `ready`; a descriptor not made here is left alone.
    void set(int fd, bool ready);
    // Closes a descriptor made here.
    void release(int fd);

private:
    // Descriptor -> readable now.
    std::map<int, bool> ready_;
};

} // namespace board
