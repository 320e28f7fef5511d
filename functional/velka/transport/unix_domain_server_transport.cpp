#include "velka/unix_domain_server_transport.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"
#include "unix_address.h"

namespace velka {

UnixDomainServerTransport::UnixDomainServerTransport(socklib::Listener& reactor, const std::string& path,
                                                     const TransportLimits& limits)
    : SocketTransport(reactor, true, nullptr, limits), path_(path)
{
    (void)unixAddress(path_);
}

UnixDomainServerTransport::~UnixDomainServerTransport() = default;

void UnixDomainServerTransport::connectImpl()
{
    if (!listeningSocket) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            setupFailed("%s: failed to create server socket: %s\n", setupStep, strerror(errno));
            return;
        }
        (void)unlink(path_.c_str());
        const sockaddr_un address = unixAddress(path_);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            closeUnwrapped(fd);
            setupFailed("%s: bind failed: %s\n", setupStep, strerror(errno));
            return;
        }
        if (listen(fd, 1) != 0) {
            closeUnwrapped(fd);
            setupFailed("%s: listen failed %s\n", setupStep, strerror(errno));
            return;
        }
        listeningSocket = wrapSocket(fd, reactor_);
    }
    listeningSocket->enable_in([this](int) { client_ready(); });
    listeningSocket->enable_out([this](int) { client_ready(); });
}

void UnixDomainServerTransport::client_ready()
{
    assert(listeningSocket);
    listeningSocket->enable_in([this](int) { client_ready(); });
    const int fd = acceptClient(*listeningSocket, nullptr, nullptr);
    if (fd < 0)
        return;
    auto socket = wrapSocket(fd, reactor_);
    if (clientSocket) {
        // Both lines or neither: the second says what the first led to.
        const bool told = replacedLines_.admit();
        if (told)
            jn::eventlog("velka: New client connection while session is in progress\n");
        handle_error_("Closing connection to handle new client\n", told);
    }
    if (isDisconnected())
        return;
    clientSocket = socket;
    socketConnected(std::move(socket));
}

void UnixDomainServerTransport::disconnectImpl()
{
    clientSocket.reset();
}

} // namespace velka
