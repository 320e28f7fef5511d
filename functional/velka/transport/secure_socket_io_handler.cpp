#include "velka/secure_socket_io_handler.h"

#include <openssl/err.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"

namespace velka {

SecureSocketIOHandler::SecureSocketIOHandler(socklib::Listener& reactor, DataCallback data, ErrorCallback error,
                                             DisconnectedCallback disconnected, bool server, SSL_CTX* context,
                                             size_t outputLimit)
    : SocketIOHandler(reactor, std::move(data), std::move(error), std::move(disconnected), outputLimit),
      server_(server), context_(context)
{
}

SecureSocketIOHandler::~SecureSocketIOHandler()
{
    SSL_free(ssl_);
}

void SecureSocketIOHandler::applyLinkPolicy(SSL* ssl)
{
    const long minimum = SSL_get_min_proto_version(ssl);
    if (minimum == 0 || minimum < TLS1_2_VERSION)
        SSL_set_min_proto_version(ssl, TLS1_2_VERSION);
    SSL_set_options(ssl, SSL_OP_IGNORE_UNEXPECTED_EOF);
}

void SecureSocketIOHandler::connect(std::shared_ptr<RegisteredDescriptor> socket)
{
    ++generation_;
    sock = std::move(socket);
    assert(!ssl_);
    ssl_ = SSL_new(context_);
    if (!ssl_ || SSL_set_fd(ssl_, sock->fd()) != 1) {
        logSslErrors("connect", sock->fd());
        handle_error("connect: failed to create the TLS session\n");
        return;
    }
    applyLinkPolicy(ssl_);
    if (server_) {
        SSL_set_accept_state(ssl_);
        armIn(&SecureSocketIOHandler::ssl_process_read);
    } else {
        SSL_set_connect_state(ssl_);
        armOut(&SecureSocketIOHandler::ssl_process_write);
    }
}

void SecureSocketIOHandler::adopt(std::shared_ptr<RegisteredDescriptor> socket, SSL* ssl)
{
    ++generation_;
    assert(!ssl_);
    sock = std::move(socket);
    ssl_ = ssl;
    sock->enable_in([this](int) { ssl_process_read(); });
    // Records the handshake already pulled off the socket would not make it
    // readable again.
    if (SSL_has_pending(ssl_))
        sock->enable_out([this](int) { ssl_process_read(); });
}

void SecureSocketIOHandler::disconnect()
{
    SocketIOHandler::disconnect();
    SSL_free(ssl_);
    ssl_ = nullptr;
    pendingWrite_.clear();
    readWantsWrite_ = readWantsRead_ = writeWantsWrite_ = writeWantsRead_ = false;
}

void SecureSocketIOHandler::request_output()
{
    assert(sock);
    sock->enable_out([this](int) { ssl_process_write(); });
}

void SecureSocketIOHandler::disableBoth()
{
    sock->disable_in();
    sock->disable_out();
}

bool SecureSocketIOHandler::check_and_log_ssl_errors(const char* function, int socket)
{
    bool found = false;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        jn::eventlog("velka: {}(sd={}) {}\n", function, socket, text);
        found = true;
    }
    return found;
}

bool SecureSocketIOHandler::logSslErrors(const char* function, int socket)
{
    // An empty queue is no line, and must not use up the window's line.
    if (ERR_peek_error() == 0)
        return false;
    if (sslErrorLines_.admit())
        return check_and_log_ssl_errors(function, socket);
    ERR_clear_error();
    return true;
}

bool SecureSocketIOHandler::ssl_process_do_read()
{
    for (;;) {
        ERR_clear_error();
        readWantsWrite_ = readWantsRead_ = false;
        const int n = SSL_read(ssl_, readBuffer_, sizeof readBuffer_);
        const int fd = sock->fd();
        switch (SSL_get_error(ssl_, n)) {
        case SSL_ERROR_NONE: {
            const unsigned long generation = generation_;
            data_(readBuffer_, static_cast<unsigned>(n));
            if (generation != generation_) {
                if (endedInReadLines_.admit())
                    jn::eventlog("velka: ssl_process_do_read: SSL_ERROR_NONE\n");
                return false;
            }
            break;
        }
        case SSL_ERROR_WANT_READ: readWantsRead_ = true; return true;
        case SSL_ERROR_WANT_WRITE: readWantsWrite_ = true; return true;
        case SSL_ERROR_SYSCALL: {
            const int savedErrno = errno;
            disableBoth();
            if (logSslErrors("ssl_process_do_read", fd))
                handle_error("ssl_process_do_read: SSL error (SSL_ERROR_SYSCALL)\n");
            else if (n == 0 || savedErrno == ECONNRESET)
                // A reset reads as the end of the stream, as on plain sockets.
                disconnected_();
            else
                handle_error("ssl_process_do_read: Socket (%d) error: %s\n", fd, strerror(savedErrno));
            return false;
        }
        case SSL_ERROR_ZERO_RETURN:
            disableBoth();
            if (readClosedLines_.admit())
                jn::eventlog("velka: ssl_process_do_read: SSL_ERROR_ZERO_RETURN\n");
            SSL_shutdown(ssl_);
            disconnected_();
            return false;
        case SSL_ERROR_SSL:
            disableBoth();
            logSslErrors("ssl_process_do_read", fd);
            handle_error("ssl_process_do_read: SSL error (SSL_ERROR_SSL)\n");
            return false;
        case SSL_ERROR_WANT_X509_LOOKUP:
            disableBoth();
            jn::eventlog("velka: ssl_process_do_read: SSL_ERROR_WANT_X509_LOOKUP\n");
            assert(!"no context of this system installs a certificate callback");
            return false;
        default: break;
        }
        if (SSL_pending(ssl_) <= 0)
            return true;
    }
}

bool SecureSocketIOHandler::ssl_process_do_write()
{
    writeWantsWrite_ = writeWantsRead_ = false;
    ERR_clear_error();
    if (pendingWrite_.empty()) {
        pendingWrite_.assign(output_.begin() + static_cast<std::ptrdiff_t>(outputStart_), output_.end());
        output_.clear();
        outputStart_ = 0;
    }
    if (pendingWrite_.empty())
        return true;
    const int n = SSL_write(ssl_, pendingWrite_.data(), static_cast<int>(pendingWrite_.size()));
    const int fd = sock->fd();
    switch (SSL_get_error(ssl_, n)) {
    case SSL_ERROR_NONE: pendingWrite_.erase(pendingWrite_.begin(), pendingWrite_.begin() + n); return true;
    case SSL_ERROR_WANT_READ: writeWantsRead_ = true; return true;
    case SSL_ERROR_WANT_WRITE: writeWantsWrite_ = true; return true;
    case SSL_ERROR_SYSCALL: {
        const int savedErrno = errno;
        if (logSslErrors("ssl_process_do_write", fd))
            handle_error("ssl_process_do_write: SSL error (SSL_ERROR_SYSCALL)\n");
        else if (n != 0)
            handle_error("ssl_process_do_write Socket (%d) error: %s\n", fd, strerror(savedErrno));
        else
            handle_error("ssl_process_do_write: SSL error (SSL_ERROR_SYSCALL) EOF\n");
        return false;
    }
    case SSL_ERROR_ZERO_RETURN:
        if (writeClosedLines_.admit())
            jn::eventlog("velka: ssl_process_do_write: SSL_ERROR_ZERO_RETURN\n");
        SSL_shutdown(ssl_);
        disconnected_();
        return false;
    case SSL_ERROR_SSL:
        logSslErrors("ssl_process_do_write", fd);
        handle_error("ssl_process_do_write: SSL error (SSL_ERROR_SSL)\n");
        return false;
    case SSL_ERROR_WANT_X509_LOOKUP:
        jn::eventlog("velka: ssl_process_do_write: SSL_ERROR_WANT_X509_LOOKUP\n");
        assert(!"no context of this system installs a certificate callback");
        return false;
    default: return true;
    }
}

void SecureSocketIOHandler::armIn(Step step)
{
    sock->enable_in([this, step](int) { (this->*step)(); });
}

void SecureSocketIOHandler::armOut(Step step)
{
    sock->enable_out([this, step](int) { (this->*step)(); });
}

bool SecureSocketIOHandler::readStep()
{
    if (!ssl_process_do_read())
        return false;
    if (readWantsWrite_) {
        armOut(&SecureSocketIOHandler::ssl_process_read);
        return false;
    }
    return true;
}

void SecureSocketIOHandler::ssl_process_read()
{
    if (readWantsWrite_)
        armOut(&SecureSocketIOHandler::ssl_process_write);
    if (writeWantsRead_) {
        if (!ssl_process_do_write())
            return;
        if (writeWantsWrite_)
            armOut(&SecureSocketIOHandler::ssl_process_write);
        if (writeWantsRead_) {
            armIn(&SecureSocketIOHandler::ssl_process_write);
            return;
        }
    } else if (!readStep()) {
        return;
    }
    armIn(&SecureSocketIOHandler::ssl_process_read);
}

void SecureSocketIOHandler::ssl_process_write()
{
    if (writeWantsRead_)
        armIn(&SecureSocketIOHandler::ssl_process_read);
    if (!readWantsWrite_) {
        if (!ssl_process_do_write())
            return;
        if (writeWantsRead_) {
            armIn(&SecureSocketIOHandler::ssl_process_write);
            return;
        }
        if (writeWantsWrite_) {
            armOut(&SecureSocketIOHandler::ssl_process_write);
            return;
        }
        // A write can carry the whole handshake when the peer answers before
        // we read; nothing else would then arm the input, and the peer's
        // data would wait unread in the socket.
        armIn(&SecureSocketIOHandler::ssl_process_read);
    } else {
        if (!readStep())
            return;
        armIn(&SecureSocketIOHandler::ssl_process_read);
    }
    if (!outputEmpty())
        armOut(&SecureSocketIOHandler::ssl_process_write);
}

} // namespace velka
