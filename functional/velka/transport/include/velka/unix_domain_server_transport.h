// The server end of a Unix-domain link. A client that connects during a
// session replaces the current one.
#pragma once

#include <memory>
#include <string>

#include "velka/socket_transport.h"

namespace velka {

class UnixDomainServerTransport : public SocketTransport {
public:
    UnixDomainServerTransport(socklib::Listener& reactor, const std::string& path, const TransportLimits& limits = {});
    ~UnixDomainServerTransport() override;

protected:
    void connectImpl() override;
    void disconnectImpl() override;

private:
    void client_ready();

    std::string path_;
    std::shared_ptr<RegisteredDescriptor> listeningSocket;
    std::shared_ptr<RegisteredDescriptor> clientSocket;
    // Any local process may connect as often as it likes.
    evlog::LineLimiter replacedLines_{"velka: New client connection while session is in progress"};
};

} // namespace velka
