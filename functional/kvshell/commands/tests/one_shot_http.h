// A web server for one request, on a free loopback port, for the download
// commands.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace kvshell_test {

// Answers one HTTP request with a fixed response.
class OneShotHttp {
public:
    explicit OneShotHttp(std::string response) : response_(std::move(response))
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t length = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        listen(fd_, 1);
        thread_ = std::thread([this] {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            std::string request;
            char chunk[1024];
            ssize_t got;
            while (request.find("\r\n\r\n") == std::string::npos && (got = recv(c, chunk, sizeof chunk, 0)) > 0)
                request.append(chunk, static_cast<size_t>(got));
            send(c, response_.data(), response_.size(), MSG_NOSIGNAL);
            close(c);
        });
    }
    ~OneShotHttp()
    {
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    std::string response_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A response of status 200 with `body`.
inline std::string ok(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace kvshell_test
