#include "velka/tcp_server_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"
#include "tls_acceptor.h"

namespace velka {

namespace {

// The numeric address alone: "fe80::1", "127.0.0.1".
std::string peerAddress(const sockaddr_storage& peer)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, text, sizeof text);
    else if (peer.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
    return text;
}

// Address and port with no brackets around IPv6 addresses: "fe80::1:40000".
std::string peerText(const sockaddr_storage& peer)
{
    unsigned port = 0;
    if (peer.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port);
    else if (peer.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port);
    return peerAddress(peer) + ":" + std::to_string(port);
}

bool setFlag(int fd, int level, int option)
{
    const int one = 1;
    return setsockopt(fd, level, option, &one, sizeof one) == 0;
}

} // namespace

TcpServerTransport::TcpServerTransport(socklib::Listener& reactor, const netaddr::netaddr& address, SSL_CTX* context,
                                       const std::string& interface, const TransportLimits& limits)
    : SocketTransport(reactor, true, context, limits), address_(address), interface_(interface),
      handshakeLines_(std::make_unique<TlsAcceptorLines>())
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
    if (listen(fd, 128) != 0)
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
        if (idleLines_.admit())
            jn::eventlog("velka: Connection attempt in disconnected state from {}.\n", peerNow);
        return;
    }
    if (!context_) {
        established(std::move(socket), nullptr, peerNow);
        return;
    }
    startHandshake(std::move(socket), peerNow, peerAddress(peer));
}

bool TcpServerTransport::admit(const std::string& peer, const std::string& address)
{
    const auto held = static_cast<size_t>(
        std::count_if(handshakes_.begin(), handshakes_.end(), [&](const auto& h) { return h->address() == address; }));
    if (held >= limits_.tlsHandshakesPerAddress) {
        if (addressPlaceLines_.admit())
            jn::eventlog("velka: {} TLS handshakes in progress from {}; refusing {}\n", held, address, peer);
        return false;
    }
    if (handshakes_.size() < limits_.tlsHandshakes)
        return true;
    // A handshake under way is not ended for a newcomer from an address
    // that has its own chance already.
    if (held > 0 || handshakes_.empty()) {
        if (placeLines_.admit())
            jn::eventlog("velka: {} TLS handshakes in progress; refusing {}\n", handshakes_.size(), peer);
        return false;
    }
    // The oldest of those whose hello has not been answered yet, else the
    // oldest of all. A codec's hello is answered within a round trip, so it
    // is the newest of those while it waits; telling silence from half a
    // hello here would instead give its place away in the moment before
    // its hello is read.
    auto least = std::find_if(handshakes_.begin(), handshakes_.end(),
                              [](const auto& h) { return h->progress() != TlsAcceptor::Progress::answered; });
    if (least == handshakes_.end())
        least = handshakes_.begin();
    if (droppedLines_.admit())
        jn::eventlog("velka: {} TLS handshakes in progress; dropping {} for {}\n", handshakes_.size(), (*least)->peer(),
                     peer);
    handshakes_.erase(least);
    return true;
}

void TcpServerTransport::startHandshake(std::shared_ptr<RegisteredDescriptor> socket, const std::string& peer,
                                        const std::string& address)
{
    if (!admit(peer, address))
        return;
    const auto slot = handshakes_.emplace(handshakes_.end());
    // Either callback ends the acceptor, which is still running it; the
    // acceptor allows that.
    *slot = std::make_unique<TlsAcceptor>(
        reactor_, context_, std::move(socket), peer, address, limits_.tlsSilentMs, limits_.tlsHandshakeMs,
        *handshakeLines_,
        [this, slot](std::shared_ptr<RegisteredDescriptor> s, SSL* ssl) {
            const auto finished = std::move(*slot);
            handshakes_.erase(slot);
            established(std::move(s), ssl, finished->peer());
        },
        [this, slot] {
            const auto finished = std::move(*slot);
            handshakes_.erase(slot);
        });
    if (!(*slot)->start())
        handshakes_.erase(slot);
}

void TcpServerTransport::established(std::shared_ptr<RegisteredDescriptor> socket, SSL* ssl, const std::string& peer)
{
    if (clientSocket) {
        // Both lines or neither: the second says what the first led to.
        const bool told = replacedLines_.admit();
        if (told)
            jn::eventlog("velka: New client connecting while session is in progress\n");
        handle_error_("Closing connection to handle new client\n", told);
    }
    if (isDisconnected()) {
        if (idleLines_.admit())
            jn::eventlog("velka: Connection attempt in disconnected state from {}.\n", peer);
        SSL_free(ssl);
        return;
    }
    if (connectedLines_.admit())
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
    if (disconnectedLines_.admit())
        jn::eventlog("velka: {} disconnected.\n", peerName);
    clientSocket.reset();
}

} // namespace velka
