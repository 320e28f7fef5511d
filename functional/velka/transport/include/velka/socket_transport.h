// A velka transport over a stream socket on the reactor. It owns the I/O
// handler (plain or TLS), the handshake timer and the reporting to the bus;
// the concrete transports only say how the socket is made.
//
// Set-up failures (socket, bind, listen, connect, accept) are logged when
// they happen and reported to the bus after the retry delay, on a later
// reactor turn: a bus that connects again from its error callback then
// retries at that pace instead of recursing.
#pragma once

#include <sys/socket.h>

#include <memory>
#include <string>

#include "eventlog/line_limiter.h"
#include "reactor/OneShotTimer.h"
#include "velka/socket_io_handler.h"
#include "velka/transport.h"

namespace velka {

struct TransportLimits {
    // Between a set-up failure and its report to the bus.
    unsigned retryDelayMs = 1000;
    // Bytes that may wait for a peer that does not read; beyond it the peer
    // is dropped.
    size_t outputLimit = SocketIOHandler::defaultOutputLimit;
    // The TLS handshake of a client connecting to a TLS server.
    unsigned tlsHandshakeMs = 5000;
    // TLS handshakes that may run side by side. When all places are taken, a
    // client from an address that holds none takes the place of the
    // handshake that has come least far; any other client is refused.
    unsigned tlsHandshakes = 8;
    // The part of tlsHandshakeMs that a client gets to send its first byte:
    // a codec sends its hello at once, a connection that says nothing only
    // holds a place.
    unsigned tlsSilentMs = 1000;
    // TLS handshakes that one peer address may run side by side; a client
    // beyond them is refused.
    unsigned tlsHandshakesPerAddress = 2;
};

class SocketTransport : public Transport {
public:
    SocketTransport(socklib::Listener& reactor, bool server, SSL_CTX* context, const TransportLimits& limits);
    ~SocketTransport() override;

    void connect(TransportListener* listener) override;
    void send(const void* data, unsigned size) override;
    void disconnect() override;
    bool canSend() const override { return true; }
    bool canReceive() const override { return true; }
    void setTimer(unsigned ms) override;

    bool isDisconnected() const { return listener_ == nullptr; }

protected:
    virtual void connectImpl() = 0;
    virtual void disconnectImpl() = 0;

    // Hands a connected socket to the I/O handler and tells the bus.
    void socketConnected(std::shared_ptr<RegisteredDescriptor> socket);
    // The same for a TLS connection whose handshake is already complete.
    void tlsConnected(std::shared_ptr<RegisteredDescriptor> socket, SSL* ssl);
    // Logs, drops the connection and reports the error to the bus now.
    void handle_error_(const char* text) { handle_error_(text, errorLines_.admit()); }
    // The same, with the line written only when `logged`: the caller's own
    // limiter has decided.
    void handle_error_(const char* text, bool logged);
    void handle_error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // accept4() on a listening socket: the new non-blocking socket, or -1
    // when there is none now or accepting failed (reported after the retry
    // delay; the listening socket stays disarmed until the bus connects
    // again, so a failure that persists is not retried at full speed).
    int acceptClient(RegisteredDescriptor& listening, sockaddr* peer, socklen_t* length);
    // Logs a set-up failure and reports it after the retry delay.
    void setupFailed(const char* format, ...) __attribute__((format(printf, 2, 3)));

    socklib::Listener& reactor_;
    SSL_CTX* context_;
    TransportLimits limits_;

private:
    void data_received(const void* data, unsigned size);
    void handle_disconnect();
    void reportLater(unsigned ms);
    void onTimer();

    std::unique_ptr<SocketIOHandler> io_;
    TransportListener* listener_ = nullptr;
    // The listener that a deferred error report goes to.
    TransportListener* deferred_ = nullptr;
    OneShotTimer timer_;
    unsigned syncReports_ = 0;
    // A peer ends connections, and a host fails set-ups, as often as it
    // likes.
    evlog::LineLimiter errorLines_{"velka: connection errors"};
    evlog::LineLimiter unreadLines_{"velka: Peer does not read"};
    evlog::LineLimiter setupLines_{"velka: set-up failures"};
};

// The set-up failure texts name the operation they failed in.
inline constexpr const char* setupStep = "connectImpl";

// Closes a socket that was never wrapped in a RegisteredDescriptor, keeping
// errno for the failure text.
void closeUnwrapped(int fd);
std::shared_ptr<RegisteredDescriptor> wrapSocket(int fd, socklib::Listener& reactor);

} // namespace velka
