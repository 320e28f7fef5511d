// The server end of a TCP link, with TLS when given a context. One client is
// served at a time; a newcomer replaces it once connected, and over TLS only
// once its own handshake has completed. Handshakes run side by side, each
// within its time limit and no more of them than the limits allow, in all
// and from one address; a few peers that hold every place cannot keep a
// codec from another address out, because a newcomer from there takes the
// place of the handshake that has come least far.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "eventlog/line_limiter.h"
#include "netaddr/netaddr.h"
#include "velka/socket_transport.h"

namespace velka {

class TlsAcceptor;
struct TlsAcceptorLines;

class TcpServerTransport : public SocketTransport {
public:
    // The camera's codec link listens on eth0 only; an empty `interface`
    // listens on every interface.
    TcpServerTransport(socklib::Listener& reactor, const netaddr::netaddr& address, SSL_CTX* context,
                       const std::string& interface = "eth0", const TransportLimits& limits = {});
    ~TcpServerTransport() override;

    // The port listened on, 0 before listening starts.
    unsigned short port() const { return boundPort_; }
    // TLS handshakes under way with clients not yet handed to the bus.
    size_t handshakesInProgress() const { return handshakes_.size(); }

protected:
    void connectImpl() override;
    void disconnectImpl() override;

private:
    bool openListeningSocket();
    void client_ready();
    void startHandshake(std::shared_ptr<RegisteredDescriptor> socket, const std::string& peer,
                        const std::string& address);
    // Whether a newcomer from `address` may start a handshake, after making
    // room for it when it may take another's place.
    bool admit(const std::string& peer, const std::string& address);
    void established(std::shared_ptr<RegisteredDescriptor> socket, SSL* ssl, const std::string& peer);

    netaddr::netaddr address_;
    std::string interface_;
    std::shared_ptr<RegisteredDescriptor> listeningSocket;
    std::shared_ptr<RegisteredDescriptor> clientSocket;
    std::string peerName;
    std::list<std::unique_ptr<TlsAcceptor>> handshakes_;
    // As many as peers connect. A refusal, a handshake dropped for a
    // newcomer and a session ended for one are told apart: one flood must
    // not hide that the codec itself was dropped.
    evlog::LineLimiter placeLines_{"velka: TLS handshake places taken"};
    evlog::LineLimiter addressPlaceLines_{"velka: TLS handshake places of an address taken"};
    evlog::LineLimiter droppedLines_{"velka: TLS handshakes dropped for newcomers"};
    evlog::LineLimiter replacedLines_{"velka: New client connecting while session is in progress"};
    evlog::LineLimiter idleLines_{"velka: Connection attempt in disconnected state"};
    evlog::LineLimiter connectedLines_{"velka: client connected"};
    evlog::LineLimiter disconnectedLines_{"velka: client disconnected"};
    std::unique_ptr<TlsAcceptorLines> handshakeLines_;
    unsigned short boundPort_ = 0;
};

} // namespace velka
