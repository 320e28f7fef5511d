// The server side of one TLS handshake, run apart from the bus: a client
// connecting to a TLS server becomes the bus's peer only once this has
// completed, so that a newcomer cannot end a running session before it has
// shown it speaks TLS with the server's context.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <openssl/ssl.h>

#include "reactor/OneShotTimer.h"

namespace velka {

class TlsAcceptor {
public:
    // `done` receives the socket and the established session, which the
    // receiver then owns; either callback may destroy the acceptor.
    using Done = std::function<void(std::shared_ptr<RegisteredDescriptor>, SSL*)>;
    using Failed = std::function<void()>;

    TlsAcceptor(socklib::Listener& reactor, SSL_CTX* context, std::shared_ptr<RegisteredDescriptor> socket,
                std::string peer, unsigned timeoutMs, Done done, Failed failed);
    ~TlsAcceptor();
    TlsAcceptor(const TlsAcceptor&) = delete;
    TlsAcceptor& operator=(const TlsAcceptor&) = delete;

    // false when no session could be made; nothing is called then.
    bool start();
    const std::string& peer() const { return peer_; }

private:
    void step();
    void fail(const char* why);

    SSL_CTX* context_;
    std::shared_ptr<RegisteredDescriptor> socket_;
    std::string peer_;
    unsigned timeoutMs_;
    Done done_;
    Failed failed_;
    SSL* ssl_ = nullptr;
    OneShotTimer timer_;
};

} // namespace velka
