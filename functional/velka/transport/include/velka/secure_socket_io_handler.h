// TLS over a connected non-blocking socket, as server or client. The
// handshake runs inside the first reads and writes; a read may need the
// socket to become writable and a write may need it readable, so each
// readiness handler also serves the other direction's waiting operation.
#pragma once

#include "eventlog/line_limiter.h"
#include "velka/socket_io_handler.h"

namespace velka {

class SecureSocketIOHandler : public SocketIOHandler {
public:
    SecureSocketIOHandler(socklib::Listener& reactor, DataCallback data, ErrorCallback error,
                          DisconnectedCallback disconnected, bool server, SSL_CTX* context, size_t outputLimit);
    ~SecureSocketIOHandler() override;

    void connect(std::shared_ptr<RegisteredDescriptor> socket) override;
    void adopt(std::shared_ptr<RegisteredDescriptor> socket, SSL* ssl) override;
    void disconnect() override;

    // Every connection of this system speaks TLS 1.2 or later and reads a
    // close without close_notify as the end of the stream.
    static void applyLinkPolicy(SSL* ssl);
    // Logs OpenSSL's queued errors; true when there was at least one.
    static bool check_and_log_ssl_errors(const char* function, int socket);

protected:
    void request_output() override;
    size_t waitingOutput() const override { return SocketIOHandler::waitingOutput() + pendingWrite_.size(); }

private:
    using Step = void (SecureSocketIOHandler::*)();
    void armIn(Step step);
    void armOut(Step step);
    // The read that either readiness may run; false when the caller stops.
    bool readStep();
    bool ssl_process_do_read();
    bool ssl_process_do_write();
    void ssl_process_read();
    void ssl_process_write();
    void disableBoth();
    // check_and_log_ssl_errors through this handler's limiter; the queue is
    // emptied either way.
    bool logSslErrors(const char* function, int socket);

    std::vector<unsigned char> pendingWrite_;
    bool server_;
    SSL_CTX* context_;
    SSL* ssl_ = nullptr;
    bool readWantsWrite_ = false;
    bool readWantsRead_ = false;
    bool writeWantsWrite_ = false;
    bool writeWantsRead_ = false;
    // A peer closes or breaks as many connections as it likes.
    evlog::LineLimiter sslErrorLines_{"velka: TLS errors"};
    evlog::LineLimiter readClosedLines_{"velka: ssl_process_do_read: SSL_ERROR_ZERO_RETURN"};
    evlog::LineLimiter writeClosedLines_{"velka: ssl_process_do_write: SSL_ERROR_ZERO_RETURN"};
    evlog::LineLimiter endedInReadLines_{"velka: ssl_process_do_read: SSL_ERROR_NONE"};
};

} // namespace velka
