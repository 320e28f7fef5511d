#include "velka/socket_io_handler.h"

#include "eventlog/eventlog.h"

#include <sys/socket.h>

#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "eventlog/vformat.h"
#include "velka/secure_socket_io_handler.h"

namespace velka {

std::unique_ptr<SocketIOHandler> SocketIOHandler::create(socklib::Listener& reactor, DataCallback data,
                                                         ErrorCallback error, DisconnectedCallback disconnected,
                                                         bool server, SSL_CTX* context, size_t outputLimit)
{
    if (context)
        return std::make_unique<SecureSocketIOHandler>(reactor, std::move(data), std::move(error),
                                                       std::move(disconnected), server, context, outputLimit);
    return std::make_unique<SocketIOHandler>(reactor, std::move(data), std::move(error), std::move(disconnected),
                                             outputLimit);
}

SocketIOHandler::SocketIOHandler(socklib::Listener& reactor, DataCallback data, ErrorCallback error,
                                 DisconnectedCallback disconnected, size_t outputLimit)
    : reactor_(reactor), data_(std::move(data)), error_(std::move(error)), disconnected_(std::move(disconnected)),
      outputLimit_(outputLimit)
{
}

SocketIOHandler::~SocketIOHandler() = default;

void SocketIOHandler::connect(std::shared_ptr<RegisteredDescriptor> socket)
{
    ++generation_;
    sock = std::move(socket);
    sock->enable_in([this](int) { input_ready(); });
}

void SocketIOHandler::adopt(std::shared_ptr<RegisteredDescriptor>, SSL*)
{
    assert(!"adopt needs a TLS handler");
}

void SocketIOHandler::disconnect()
{
    ++generation_;
    sock.reset();
    output_.clear();
    outputStart_ = 0;
}

bool SocketIOHandler::send(const void* data, unsigned size)
{
    if (size == 0 || !sock)
        return true;
    if (waitingOutput() + size > outputLimit_)
        return false;
    if (outputEmpty())
        request_output();
    auto bytes = static_cast<const unsigned char*>(data);
    output_.insert(output_.end(), bytes, bytes + size);
    return true;
}

void SocketIOHandler::request_output()
{
    assert(sock);
    sock->enable_out([this](int) { output_ready(); });
}

void SocketIOHandler::handle_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = evlog::vformat(format, args);
    va_end(args);
    error_(text.c_str());
}

void SocketIOHandler::dropFront(size_t n)
{
    outputStart_ += n;
    if (outputStart_ == output_.size()) {
        output_.clear();
        outputStart_ = 0;
    } else if (outputStart_ > output_.size() / 2) {
        output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(outputStart_));
        outputStart_ = 0;
    }
}

void SocketIOHandler::input_ready()
{
    sock->enable_in([this](int) { input_ready(); });
    ssize_t n;
    do {
        n = ::recv(sock->fd(), readBuffer_, sizeof readBuffer_, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return;
    if (n == 0) {
        disconnected_();
        return;
    }
    data_(readBuffer_, static_cast<unsigned>(n));
}

void SocketIOHandler::output_ready()
{
    if (outputEmpty())
        return;
    ssize_t n;
    do {
        n = ::send(sock->fd(), output_.data() + outputStart_, output_.size() - outputStart_,
                   MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EPIPE) {
            disconnected_();
            return;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            handle_error("Failed to read from socket: %s\n", strerror(errno));
            return;
        }
    } else {
        dropFront(static_cast<size_t>(n));
    }
    if (!outputEmpty())
        request_output();
}

} // namespace velka
