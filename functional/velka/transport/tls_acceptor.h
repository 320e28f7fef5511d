// The server side of one TLS handshake, run apart from the bus: a client
// connecting to a TLS server becomes the bus's peer only once this has
// completed, so that a newcomer cannot end a running session before it has
// shown it speaks TLS with the server's context.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <openssl/ssl.h>

#include "eventlog/line_limiter.h"
#include "reactor/OneShotTimer.h"

namespace velka {

// The lines of handshakes that end unfinished, shared by all of a server's
// acceptors: a client can end as many as it likes.
struct TlsAcceptorLines {
    evlog::LineLimiter timedOut{"velka: TLS handshake timed out"};
    evlog::LineLimiter failed{"velka: TLS handshake failed"};
    evlog::LineLimiter unstarted{"velka: TLS handshake could not start"};
};

class TlsAcceptor {
public:
    // How far the client has come, in order.
    enum class Progress { silent, speaking, answered };
    using Lines = TlsAcceptorLines;

    // `done` receives the socket and the established session, which the
    // receiver then owns; either callback may destroy the acceptor.
    using Done = std::function<void(std::shared_ptr<RegisteredDescriptor>, SSL*)>;
    using Failed = std::function<void()>;

    // A client that has sent nothing after `silentMs` is dropped; any other
    // after `timeoutMs`. `address` is the peer's address without the port.
    TlsAcceptor(socklib::Listener& reactor, SSL_CTX* context, std::shared_ptr<RegisteredDescriptor> socket,
                std::string peer, std::string address, unsigned silentMs, unsigned timeoutMs, Lines& lines, Done done,
                Failed failed);
    ~TlsAcceptor();
    TlsAcceptor(const TlsAcceptor&) = delete;
    TlsAcceptor& operator=(const TlsAcceptor&) = delete;

    // false, with a line, when no session could be made; nothing is called
    // then.
    bool start();
    const std::string& peer() const { return peer_; }
    const std::string& address() const { return address_; }
    // Nothing read yet, some bytes read, or the server has answered.
    Progress progress() const;

private:
    void step();
    void silenceEnded();
    void timedOut();
    void end();

    SSL_CTX* context_;
    std::shared_ptr<RegisteredDescriptor> socket_;
    std::string peer_;
    std::string address_;
    unsigned silentMs_;
    unsigned timeoutMs_;
    Lines& lines_;
    Done done_;
    Failed failed_;
    SSL* ssl_ = nullptr;
    OneShotTimer timer_;
};

} // namespace velka
