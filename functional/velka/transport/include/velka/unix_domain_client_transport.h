// The client end of a Unix-domain link.
#pragma once

#include <memory>
#include <string>

#include "velka/socket_transport.h"

namespace velka {

class UnixDomainClientTransport : public SocketTransport {
public:
    UnixDomainClientTransport(socklib::Listener& reactor, const std::string& path, const TransportLimits& limits = {});
    ~UnixDomainClientTransport() override;

protected:
    void connectImpl() override;
    void disconnectImpl() override;

private:
    void connection_ready();

    std::string path_;
    std::shared_ptr<RegisteredDescriptor> socket_;
};

} // namespace velka
