// Moves bytes between one connected, non-blocking stream socket and its
// transport, driven by the reactor's one-shot readiness callbacks. This is
// the plain form; SecureSocketIOHandler runs TLS over the same socket.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include <openssl/ssl.h>

#include "reactor/RegisteredDescriptor.h"

namespace velka {

class SocketIOHandler {
public:
    using DataCallback = std::function<void(const void*, unsigned)>;
    using ErrorCallback = std::function<void(const char*)>;
    using DisconnectedCallback = std::function<void()>;

    // Room for the largest frame a bus may send, with its prefix.
    static constexpr size_t defaultOutputLimit = 16u * 1024 * 1024 + 64 * 1024;

    // A TLS handler for `context` (server or client side), a plain one when
    // `context` is null. `outputLimit` bounds the bytes waiting for a peer.
    static std::unique_ptr<SocketIOHandler> create(socklib::Listener& reactor, DataCallback data, ErrorCallback error,
                                                   DisconnectedCallback disconnected, bool server, SSL_CTX* context,
                                                   size_t outputLimit = defaultOutputLimit);

    SocketIOHandler(socklib::Listener& reactor, DataCallback data, ErrorCallback error,
                    DisconnectedCallback disconnected, size_t outputLimit);
    virtual ~SocketIOHandler();
    SocketIOHandler(const SocketIOHandler&) = delete;
    SocketIOHandler& operator=(const SocketIOHandler&) = delete;

    virtual void connect(std::shared_ptr<RegisteredDescriptor> socket);
    // Takes over a connection whose TLS handshake another party completed;
    // the handler frees `ssl` from now on. Only for TLS handlers.
    virtual void adopt(std::shared_ptr<RegisteredDescriptor> socket, SSL* ssl);
    // Unsent bytes are lost; no callback is called.
    virtual void disconnect();
    // Queues bytes until the socket is writable. false, with nothing queued,
    // when they would take the waiting output past the limit: the peer has
    // stopped reading. Bytes for a detached handler are dropped.
    bool send(const void* data, unsigned size);
    bool attached() const { return static_cast<bool>(sock); }

protected:
    virtual void request_output();
    virtual size_t waitingOutput() const { return output_.size() - outputStart_; }
    void handle_error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void dropFront(size_t n);
    bool outputEmpty() const { return outputStart_ == output_.size(); }

    socklib::Listener& reactor_;
    DataCallback data_;
    ErrorCallback error_;
    DisconnectedCallback disconnected_;
    std::shared_ptr<RegisteredDescriptor> sock;
    unsigned char readBuffer_[4096];
    // Bytes before outputStart_ were written already; the front is dropped
    // lazily so that many partial writes of a large buffer stay linear.
    std::vector<unsigned char> output_;
    size_t outputStart_ = 0;
    size_t outputLimit_;
    // Counts attachments, so that a callback which ends or replaces the
    // connection stops the work that belonged to the old one.
    unsigned long generation_ = 0;

private:
    void input_ready();
    void output_ready();
};

} // namespace velka
