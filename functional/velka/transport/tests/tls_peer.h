// A TLS client on its own thread with blocking calls: it completes the
// handshake, sends its greeting and then either reads until the end or
// stops reading altogether.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <openssl/ssl.h>

namespace linktest {

class TlsPeer {
public:
    enum class Reads { all, nothing };

    TlsPeer(unsigned short port, SSL_CTX* context, std::string greeting, Reads reads)
    {
        fd_ = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (reads == Reads::nothing) {
            const int small = 4096;
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        thread_ = std::thread([this, port, context, greeting, reads] { run(port, context, greeting, reads); });
    }
    ~TlsPeer()
    {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        SSL_free(ssl_);
        close(fd_);
    }
    bool handshakeDone() const { return handshakeDone_; }
    bool ended() const { return ended_; }

private:
    void run(unsigned short port, SSL_CTX* context, const std::string& greeting, Reads reads)
    {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        ssl_ = SSL_new(context);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || SSL_set_fd(ssl_, fd_) != 1 ||
            SSL_connect(ssl_) != 1) {
            ended_ = true;
            return;
        }
        handshakeDone_ = true;
        SSL_write(ssl_, greeting.data(), static_cast<int>(greeting.size()));
        char buffer[4096];
        if (reads == Reads::all)
            while (!stop_ && SSL_read(ssl_, buffer, sizeof buffer) > 0) {
            }
        else
            while (!stop_)
                usleep(1000);
        ended_ = true;
    }

    int fd_ = -1;
    SSL* ssl_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> handshakeDone_{false};
    std::atomic<bool> ended_{false};
};

} // namespace linktest
