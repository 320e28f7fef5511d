#include "velka/tcp_server_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"
#include "tls_acceptor.h"

namespace velka {

namespace {

// Address and port with no brackets around IPv6 addresses: "fe80::1:40000".
std::string peerText(const sockaddr_storage& peer)
{
    char text[INET6_ADDRSTRLEN] = "";
    unsigned port = 0;
    if (peer.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        port = ntohs(in6.sin6_port);
    } else if (peer.ss_family == AF_INET) {
        const auto& in4 = reinterpret_cast<const sockaddr_in&>(peer);
        inet_ntop(AF_INET, &in4.sin_addr, text, sizeof text);
        port = ntohs(in4.sin_port);
    }
    return std::string(text) + ":" + std::to_string(port);
}

bool setFlag(int fd, int level, int option)
{
    const int one = 1;
    return setsockopt(fd, level, option, &one, sizeof one) == 0;
}

} // namespace

TcpServerTransport::TcpServerTransport(socklib::Listener& reactor, const netaddr::netaddr& address, SSL_CTX* context,
                                       const std::string& interface, const TransportLimits& limits)
    : SocketTransport(reactor, true, context, limits), address_(address), interface_(interface)
{
}

TcpServerTransport::~TcpServerTransport()
{
    // The acceptors' callbacks reach into this object.
    handshakes_.clear();
}

bool TcpServerTransport::openListeningSocket()
{
    const int fd = socket(address_.type(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setupFailed("%s: failed to create server socket: %s\n", setupStep, strerror(errno));
        return false;
    }
    auto fail = [&](const char* format, auto... args) {
        closeUnwrapped(fd);
        setupFailed(format, setupStep, args..., strerror(errno));
        return false;
    };
    if (!setFlag(fd, SOL_SOCKET, SO_KEEPALIVE))
        return fail("%s: Failed to set TCP keepalive: %s\n");
    if (!setFlag(fd, SOL_SOCKET, SO_REUSEADDR))
        return fail("%s: setsockopt(SO_REUSEADDR) failed: %s\n");
    if (!interface_.empty() &&
        setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interface_.c_str(), static_cast<socklen_t>(interface_.size())) != 0)
        return fail("%s: failed to bind to interface %s: %s\n", interface_.c_str());
    if (bind(fd, address_.get_sockaddr(), address_.get_sockaddr_length()) != 0)
        return fail("%s: bind failed: %s\n");
    netaddr::netaddr bound = address_;
    socklen_t length = bound.get_sockaddr_length();
    if (getsockname(fd, bound.get_writable_sockaddr(), &length) != 0)
        return fail("%s: getsockname failed %s\n");
    if (listen(fd, 1) != 0)
        return fail("%s: listen failed %s\n");
    boundPort_ = bound.port();
    jn::eventlog("velka: listening on {}\n", bound.to_string(true));
    listeningSocket = wrapSocket(fd, reactor_);
    return true;
}

void TcpServerTransport::connectImpl()
{
    if (!listeningSocket && !openListeningSocket())
        return;
    // Also after an accept failure, which leaves the socket disarmed.
    listeningSocket->enable_in([this](int) { client_ready(); });
    listeningSocket->enable_out([this](int) { client_ready(); });
}

void TcpServerTransport::client_ready()
{
    assert(listeningSocket);
    listeningSocket->enable_in([this](int) { client_ready(); });
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = acceptClient(*listeningSocket, reinterpret_cast<sockaddr*>(&peer), &length);
    if (fd < 0)
        return;
    auto socket = wrapSocket(fd, reactor_);
    const std::string peerNow = peerText(peer);
    if (isDisconnected()) {
        jn::eventlog("velka: Connection attempt in disconnected state from {}.\n", peerNow);
        return;
    }
    if (!context_) {
        established(std::move(socket), nullptr, peerNow);
        return;
    }
    startHandshake(std::move(socket), peerNow);
}

void TcpServerTransport::startHandshake(std::shared_ptr<RegisteredDescriptor> socket, const std::string& peer)
{
    // A newcomer never takes the place of a handshake under way: anybody
    // could otherwise keep a codec from ever finishing its own by connecting
    // again and again.
    if (handshakes_.size() >= limits_.tlsHandshakes) {
        jn::eventlog("velka: {} TLS handshakes in progress; refusing {}\n", handshakes_.size(), peer);
        return;
    }
    const auto slot = handshakes_.emplace(handshakes_.end());
    // Either callback ends the acceptor, which is still running it; the
    // acceptor allows that.
    *slot = std::make_unique<TlsAcceptor>(
        reactor_, context_, std::move(socket), peer, limits_.tlsHandshakeMs,
        [this, slot](std::shared_ptr<RegisteredDescriptor> s, SSL* ssl) {
            const auto finished = std::move(*slot);
            handshakes_.erase(slot);
            established(std::move(s), ssl, finished->peer());
        },
        [this, slot] {
            const auto finished = std::move(*slot);
            handshakes_.erase(slot);
        });
    if (!(*slot)->start()) {
        jn::eventlog("velka: TLS handshake with {} could not start\n", peer);
        handshakes_.erase(slot);
    }
}

void TcpServerTransport::established(std::shared_ptr<RegisteredDescriptor> socket, SSL* ssl, const std::string& peer)
{
    if (clientSocket) {
        jn::eventlog("velka: New client connecting while session is in progress\n");
        handle_error("Closing connection to handle new client\n");
    }
    if (isDisconnected()) {
        jn::eventlog("velka: Connection attempt in disconnected state from {}.\n", peer);
        SSL_free(ssl);
        return;
    }
    jn::eventlog("velka: {} connected.\n", peer);
    peerName = peer;
    clientSocket = socket;
    if (ssl)
        tlsConnected(std::move(socket), ssl);
    else
        socketConnected(std::move(socket));
}

void TcpServerTransport::disconnectImpl()
{
    if (!clientSocket)
        return;
    jn::eventlog("velka: {} disconnected.\n", peerName);
    clientSocket.reset();
}

} // namespace velka
