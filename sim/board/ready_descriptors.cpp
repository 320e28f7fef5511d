#include "board/ready_descriptors.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace board {

ReadyDescriptors::~ReadyDescriptors()
{
    for (const auto& [fd, ready] : ready_)
        ::close(fd);
}

int ReadyDescriptors::make()
{
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd >= 0)
        ready_[fd] = false;
    return fd;
}

void ReadyDescriptors::set(int fd, bool ready)
{
    const auto it = ready_.find(fd);
    if (it == ready_.end() || it->second == ready)
        return;
    uint64_t count = 1;
    // Both calls only fail on a counter that already has the wanted state.
    if (ready)
        (void)!::write(fd, &count, sizeof count);
    else
        (void)!::read(fd, &count, sizeof count);
    it->second = ready;
}

void ReadyDescriptors::release(int fd)
{
    if (ready_.erase(fd) != 0)
        ::close(fd);
}

} // namespace board
