#include "velka/unix_domain_client_transport.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "unix_address.h"

namespace velka {

UnixDomainClientTransport::UnixDomainClientTransport(socklib::Listener& reactor, const std::string& path,
                                                     const TransportLimits& limits)
    : SocketTransport(reactor, false, nullptr, limits), path_(path)
{
    (void)unixAddress(path_);
}

UnixDomainClientTransport::~UnixDomainClientTransport() = default;

void UnixDomainClientTransport::connectImpl()
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setupFailed("%s: failed to create socket: %s\n", setupStep, strerror(errno));
        return;
    }
    const sockaddr_un address = unixAddress(path_);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        socket_ = wrapSocket(fd, reactor_);
        socketConnected(socket_);
        return;
    }
    if (errno != EINPROGRESS) {
        closeUnwrapped(fd);
        setupFailed("%s: connect() to '%s' failed: %s\n", setupStep, path_.c_str(), strerror(errno));
        return;
    }
    socket_ = wrapSocket(fd, reactor_);
    socket_->enable_in([this](int) { connection_ready(); });
    socket_->enable_out([this](int) { connection_ready(); });
}

void UnixDomainClientTransport::connection_ready()
{
    socket_->disable_in();
    socket_->disable_out();
    socketConnected(socket_);
}

void UnixDomainClientTransport::disconnectImpl()
{
    socket_.reset();
}

} // namespace velka
