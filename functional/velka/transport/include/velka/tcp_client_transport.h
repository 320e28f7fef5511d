// The client end of a TCP link, with TLS when given a context.
#pragma once

#include <memory>

#include "netaddr/netaddr.h"
#include "velka/socket_transport.h"

namespace velka {

class TcpClientTransport : public SocketTransport {
public:
    TcpClientTransport(socklib::Listener& reactor, const netaddr::netaddr& address, SSL_CTX* context,
                       const TransportLimits& limits = {});
    ~TcpClientTransport() override;

protected:
    void connectImpl() override;
    void disconnectImpl() override;

private:
    void connection_ready();

    netaddr::netaddr address_;
    std::shared_ptr<RegisteredDescriptor> socket_;
};

} // namespace velka
