#include "velka/tcp_client_transport.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"

namespace velka {

TcpClientTransport::TcpClientTransport(socklib::Listener& reactor, const netaddr::netaddr& address, SSL_CTX* context,
                                       const TransportLimits& limits)
    : SocketTransport(reactor, false, context, limits), address_(address)
{
}

TcpClientTransport::~TcpClientTransport() = default;

void TcpClientTransport::connectImpl()
{
    const int fd = socket(address_.type(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setupFailed("%s: failed to create socket: %s\n", setupStep, strerror(errno));
        return;
    }
    const int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0) {
        closeUnwrapped(fd);
        setupFailed("%s: Failed to set TCP keepalive: %s\n", setupStep, strerror(errno));
        return;
    }
    netaddr::netaddr local(netaddr::as_any{}, address_.type());
    if (bind(fd, local.get_sockaddr(), local.get_sockaddr_length()) != 0) {
        closeUnwrapped(fd);
        setupFailed("%s: bind() to \"%s\" failed: %s\n", setupStep, local.to_string(true).c_str(), strerror(errno));
        return;
    }
    socklen_t length = local.get_sockaddr_length();
    if (getsockname(fd, local.get_writable_sockaddr(), &length) != 0) {
        closeUnwrapped(fd);
        setupFailed("%s: getsockname() failed: %s\n", setupStep, strerror(errno));
        return;
    }
    if (::connect(fd, address_.get_sockaddr(), address_.get_sockaddr_length()) == 0) {
        socket_ = wrapSocket(fd, reactor_);
        connection_ready();
        return;
    }
    if (errno != EINPROGRESS) {
        closeUnwrapped(fd);
        setupFailed("%s: connect() to '%s' failed: %s\n", setupStep, address_.to_string(true).c_str(), strerror(errno));
        return;
    }
    socket_ = wrapSocket(fd, reactor_);
    socket_->enable_in([this](int) { connection_ready(); });
    socket_->enable_out([this](int) { connection_ready(); });
}

void TcpClientTransport::connection_ready()
{
    jn::eventlog("velka: Connected to {}\n", address_.to_string(true));
    socket_->disable_in();
    socket_->disable_out();
    socketConnected(socket_);
}

void TcpClientTransport::disconnectImpl()
{
    if (!socket_)
        return;
    jn::eventlog("velka: Disconnected from {}\n", address_.to_string(true));
    socket_.reset();
}

} // namespace velka
