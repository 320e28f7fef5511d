// Connections that hold a TLS server's handshake places the way an attacker
// does: each from one of a few local addresses, saying nothing or only the
// start of a ClientHello, and opened again at once whenever the server drops
// it. One thread polls them all, so the test's reactor turns beside it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <openssl/bio.h>
#include <openssl/ssl.h>

namespace linktest {

// The first flight of a TLS client with this context, as it goes on the wire.
inline std::string clientHello(SSL_CTX* context)
{
    SSL* ssl = SSL_new(context);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_connect(ssl);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    std::string hello(data, static_cast<size_t>(size));
    SSL_free(ssl);
    return hello;
}

class PlaceHolders {
public:
    // `count` connections to 127.0.0.1:`port`, spread over `sources` in turn;
    // each sends `prefix` once connected.
    PlaceHolders(unsigned short port, std::vector<std::string> sources, unsigned count, std::string prefix)
        : port_(port), sources_(std::move(sources)), prefix_(std::move(prefix)), holders_(count)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~PlaceHolders()
    {
        stop_ = true;
        thread_.join();
        for (const auto& h : holders_)
            if (h.fd >= 0)
                close(h.fd);
    }
    PlaceHolders(const PlaceHolders&) = delete;
    PlaceHolders& operator=(const PlaceHolders&) = delete;

    // Connections the server has dropped so far.
    unsigned long drops() const { return drops_; }
    // Connections the server has accepted or is about to: connected at
    // least once.
    unsigned long connected() const { return connected_; }

private:
    struct Holder {
        int fd = -1;
        bool connected = false;
    };

    void open(Holder& h, const std::string& source)
    {
        h.connected = false;
        h.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(h.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port_);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (bind(h.fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            (connect(h.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
            close(h.fd);
            h.fd = -1;
        }
    }

    void run()
    {
        std::vector<pollfd> polled(holders_.size());
        while (!stop_) {
            for (size_t i = 0; i < holders_.size(); ++i) {
                if (holders_[i].fd < 0)
                    open(holders_[i], sources_[i % sources_.size()]);
                polled[i] = {holders_[i].fd, static_cast<short>(holders_[i].connected ? POLLIN : POLLOUT), 0};
            }
            if (poll(polled.data(), polled.size(), 20) <= 0)
                continue;
            for (size_t i = 0; i < holders_.size(); ++i) {
                Holder& h = holders_[i];
                const short events = polled[i].revents;
                if (h.fd < 0 || events == 0)
                    continue;
                if (!h.connected && !(events & (POLLERR | POLLHUP))) {
                    h.connected = true;
                    ++connected_;
                    if (!prefix_.empty())
                        send(h.fd, prefix_.data(), prefix_.size(), MSG_NOSIGNAL);
                    continue;
                }
                char buffer[4096];
                const ssize_t n = recv(h.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0 || (n < 0 && errno == EAGAIN))
                    continue;
                close(h.fd);
                h.fd = -1;
                ++drops_;
            }
        }
    }

    unsigned short port_;
    std::vector<std::string> sources_;
    std::string prefix_;
    std::vector<Holder> holders_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<unsigned long> drops_{0};
    std::atomic<unsigned long> connected_{0};
};

} // namespace linktest
