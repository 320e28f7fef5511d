#include "reactor/RegisteredDescriptor.h"

#include <unistd.h>

#include <cassert>
#include <cerrno>

namespace velka {

RegisteredDescriptor::RegisteredDescriptor(int fd, socklib::Listener& reactor, CloseFunc close)
    : fd_(fd), reactor_(reactor), close_(std::move(close))
{
    assert(fd_ >= 0);
    reactor_.register_descriptor(fd_);
}

RegisteredDescriptor::~RegisteredDescriptor()
{
    reactor_.remove(fd_);
    if (close_)
        close_(fd_);
}

void RegisteredDescriptor::enable_in(std::function<void(int)> handler)
{
    reactor_.enable_in(fd_, std::move(handler));
}

void RegisteredDescriptor::enable_out(std::function<void(int)> handler)
{
    reactor_.enable_out(fd_, std::move(handler));
}

void RegisteredDescriptor::disable_in()
{
    reactor_.disable_in(fd_);
}

void RegisteredDescriptor::disable_out()
{
    reactor_.disable_out(fd_);
}

void RegisteredDescriptor::close_with_retry(int fd)
{
    // Linux releases the descriptor even when close() reports EINTR. Calling
    // it again could close a descriptor that another thread has just been
    // given under the same number, so one call is all there is.
    (void)::close(fd);
}

} // namespace velka
