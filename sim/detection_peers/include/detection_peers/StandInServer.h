// The server end that both stand-ins share: one velka bus on a Unix socket
// under the system root, one client at a time, listening again after the
// client leaves or the link fails.
#pragma once

#include <functional>
#include <string>

#include "velka/bus.h"
#include "velka/unix_domain_server_transport.h"

namespace detection_peers {

class StandInServer {
public:
    // `name` prefixes the event-log lines; `lost` runs whenever the client
    // is gone, before the socket listens again.
    StandInServer(socklib::Listener& listener, std::string const& socket, std::string name, std::function<void()> lost);
    ~StandInServer();
    StandInServer(StandInServer const&) = delete;
    StandInServer& operator=(StandInServer const&) = delete;

    velka::Bus& bus() { return bus_; }
    void listen();

private:
    void on_error();
    void on_disconnect();

    velka::UnixDomainServerTransport transport_;
    velka::Bus bus_;
    std::string socket_;
    std::string name_;
    std::function<void()> lost_;
    bool listenFailed_ = false;
};

} // namespace detection_peers
