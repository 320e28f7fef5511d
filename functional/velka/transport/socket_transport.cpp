#include "velka/socket_transport.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"
#include "eventlog/vformat.h"

namespace velka {

void closeUnwrapped(int fd)
{
    const int saved = errno;
    RegisteredDescriptor::close_with_retry(fd);
    errno = saved;
}

std::shared_ptr<RegisteredDescriptor> wrapSocket(int fd, socklib::Listener& reactor)
{
    return std::make_shared<RegisteredDescriptor>(fd, reactor, &RegisteredDescriptor::close_with_retry);
}

SocketTransport::SocketTransport(socklib::Listener& reactor, bool server, SSL_CTX* context,
                                 const TransportLimits& limits)
    : reactor_(reactor), context_(context), limits_(limits),
      io_(SocketIOHandler::create(
          reactor, [this](const void* data, unsigned size) { data_received(data, size); },
          [this](const char* text) { handle_error_(text); }, [this] { handle_disconnect(); }, server, context,
          limits.outputLimit)),
      timer_(reactor)
{
}

SocketTransport::~SocketTransport() = default;

void SocketTransport::connect(TransportListener* listener)
{
    deferred_ = nullptr;
    timer_.disarm();
    listener_ = listener;
    // The handshake must have a time limit; without a timer there is none,
    // so the connection is not attempted.
    try {
        timer_.ready();
    } catch (const std::system_error& e) {
        handle_error("connect: failed to create timer: %s\n", e.code().message().c_str());
        return;
    }
    connectImpl();
}

void SocketTransport::send(const void* data, unsigned size)
{
    if (isDisconnected())
        return;
    if (!io_->send(data, size)) {
        if (unreadLines_.admit())
            jn::eventlog("velka: Peer does not read; dropping it with {} bytes waiting\n", limits_.outputLimit);
        // The bus is inside a call of its own: it hears of the error on the
        // next reactor turn.
        reportLater(0);
    }
}

void SocketTransport::disconnect()
{
    listener_ = nullptr;
    deferred_ = nullptr;
    timer_.disarm();
    io_->disconnect();
    disconnectImpl();
}

void SocketTransport::setTimer(unsigned ms)
{
    try {
        timer_.arm(ms, [this] { onTimer(); });
    } catch (const std::system_error& e) {
        handle_error("setTimer: failed to set timer: %s\n", e.code().message().c_str());
    }
}

void SocketTransport::onTimer()
{
    if (deferred_) {
        TransportListener* listener = deferred_;
        deferred_ = nullptr;
        listener->transportError();
    } else if (listener_) {
        listener_->transportTimerElapsed();
    }
}

void SocketTransport::data_received(const void* data, unsigned size)
{
    if (listener_)
        listener_->transportReceived(data, size);
}

void SocketTransport::handle_disconnect()
{
    TransportListener* listener = listener_;
    disconnect();
    if (listener)
        listener->transportDisconnected();
}

void SocketTransport::handle_error_(const char* text, bool logged)
{
    if (logged)
        jn::eventlog("velka: {}", text);
    TransportListener* listener = listener_;
    disconnect();
    if (!listener)
        return;
    // Only when no timer can be had does a report come from inside connect;
    // a listener that reconnects from it must not recurse without end.
    if (syncReports_ > 0)
        return;
    ++syncReports_;
    listener->transportError();
    --syncReports_;
}

void SocketTransport::handle_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = evlog::vformat(format, args);
    va_end(args);
    handle_error_(text.c_str());
}

void SocketTransport::setupFailed(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = evlog::vformat(format, args);
    va_end(args);
    if (setupLines_.admit())
        jn::eventlog("velka: {}", text);
    reportLater(limits_.retryDelayMs);
}

int SocketTransport::acceptClient(RegisteredDescriptor& listening, sockaddr* peer, socklen_t* length)
{
    const int fd = accept4(listening.fd(), peer, length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0 || errno == EINTR || errno == EAGAIN || errno == ECONNABORTED)
        return fd;
    listening.disable_in();
    setupFailed("accept failed: %s\n", strerror(errno));
    return -1;
}

void SocketTransport::reportLater(unsigned ms)
{
    TransportListener* listener = listener_;
    disconnect();
    if (!listener)
        return;
    deferred_ = listener;
    try {
        timer_.arm(ms, [this] { onTimer(); });
    } catch (const std::system_error& e) {
        deferred_ = nullptr;
        listener_ = listener;
        handle_error("failed to set timer: %s\n", e.code().message().c_str());
    }
}

void SocketTransport::socketConnected(std::shared_ptr<RegisteredDescriptor> socket)
{
    io_->connect(std::move(socket));
    if (listener_ && io_->attached())
        listener_->transportConnected();
}

void SocketTransport::tlsConnected(std::shared_ptr<RegisteredDescriptor> socket, SSL* ssl)
{
    io_->adopt(std::move(socket), ssl);
    if (listener_)
        listener_->transportConnected();
}

} // namespace velka
