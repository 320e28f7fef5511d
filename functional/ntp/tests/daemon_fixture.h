// A real chronyd for tests: unprivileged, not touching the clock, with its
// own NTP port, no UDP command port and its command socket under a test
// directory.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <thread>

#include "comcore/console_output.h"
#include <vector>

namespace ntptest {

// A UDP port on 127.0.0.1 that was free a moment ago.
int free_udp_port();
// A UDP socket bound to a free port on 127.0.0.1; the port in `port`.
int bind_loopback_udp(int& port);
// Starts argv with standard output and error to `output` (or /dev/null).
pid_t spawn(std::vector<std::string> argv, const std::string& output = "/dev/null");

// Hands every datagram that arrives on `fd` to `handle` until `stop` is set;
// the handler answers through `fd` to `from`.
void serve_datagrams(
    int fd, const std::atomic<bool>& stop,
    const std::function<void(const uint8_t* data, std::size_t size, const sockaddr* from, socklen_t from_len)>& handle);

// The user chronyd and its files run as: nobody when the tests run as root,
// else the test's own user.
struct RunAs {
    std::string user;
    uid_t uid;
    gid_t gid;
    std::string group;
};
RunAs chronyd_user();

class Chronyd {
public:
    // `dir` is a scratch directory of the test; `socket` the physical path
    // of the command socket; `config` extra configuration lines.
    Chronyd(const std::string& dir, const std::string& socket, const std::vector<std::string>& config);
    ~Chronyd();
    Chronyd(const Chronyd&) = delete;
    Chronyd& operator=(const Chronyd&) = delete;

    // False (with a reason) when chronyd is missing or did not come up.
    bool running() const { return pid_ > 0; }
    const std::string& why() const { return why_; }
    int port() const { return port_; }
    // chronyc against this daemon; the output, and the exit status in `status`.
    std::string chronyc(const std::vector<std::string>& args, int* status = nullptr) const;
    // Polls `chronyc -n sources` until `pred` holds for its output (at most a
    // few seconds); returns the last output.
    template <typename Pred>
    std::string sources_until(Pred pred) const;

private:
    std::string socket_;
    std::string why_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A chronyd of a script: answers source-data requests for `sources` on a
// Unix datagram socket, optionally sending a stale reply before each answer.
struct FakeSource {
    uint16_t family; // 1 IPv4, 2 IPv6, 3 unresolved
    std::string addr;
    uint16_t state;
};

class FakeChronyd {
public:
    FakeChronyd(const std::string& path, std::vector<FakeSource> sources, bool stale_first = false);
    ~FakeChronyd();
    FakeChronyd(const FakeChronyd&) = delete;
    FakeChronyd& operator=(const FakeChronyd&) = delete;

    std::atomic<int> requests{0};
    // Each answer waits this long first.
    std::atomic<int> delay_ms{0};
    // Where the last request came from, and the modes of that socket and of
    // its directory as they were when the request came.
    struct Client {
        std::string path;
        mode_t mode = 0;
        mode_t dir_mode = 0;
        uid_t dir_owner = 0;
    };
    Client client() const;

private:
    void answer(const uint8_t* req, std::size_t n, const sockaddr* from, socklen_t len);

    std::vector<FakeSource> sources_;
    bool stale_first_;
    mutable std::mutex mutex_;
    Client client_;
    int fd_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// A console channel that collects what is printed to it.
struct Collect {
    Collect();
    console_output co{};
    std::string text;
};

bool wait_for(const std::function<bool()>& condition, int timeout_ms = 5000);

template <typename Pred>
std::string Chronyd::sources_until(Pred pred) const
{
    std::string out;
    wait_for([&] {
        out = chronyc({"-n", "sources"});
        return pred(out);
    });
    return out;
}

} // namespace ntptest
