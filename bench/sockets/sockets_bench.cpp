// The codec's request_status and the camera's on_status answer, both ends in
// one process on one reactor, over a Unix-domain socket, plain TCP and TLS
// 1.2 on ::1. Each reports p50 and p99 latency, calls per second and CPU
// per call (both ends together). The raw socketpair ping-pong moves the
// same bytes with bare send and recv: the floor under every transport; the
// one-shot epoll ping-pong adds the reactor's rules, the floor under the
// Unix-domain link.
#include <signal.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "eventlog/capture.h"
#include "eventlog/eventlog.h"
#include "velka/tcp_client_transport.h"
#include "velka/tcp_server_transport.h"
#include "velka/unix_domain_client_transport.h"
#include "velka/unix_domain_server_transport.h"
#include "velka_link_fixtures/link_ends.h"
#include "velka_link_fixtures/tls_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Latency percentiles, call rate and CPU per call from one run.
class Stats {
public:
    void start()
    {
        samples_.clear();
        cpu_ = processCpuSeconds();
    }
    void add(Clock::duration d) { samples_.push_back(std::chrono::duration<double, std::micro>(d).count()); }
    void report(benchmark::State& state)
    {
        const double cpu = processCpuSeconds() - cpu_;
        std::sort(samples_.begin(), samples_.end());
        auto at = [&](double q) { return samples_.empty() ? 0.0 : samples_[size_t(q * double(samples_.size() - 1))]; };
        state.counters["p50_us"] = at(0.50);
        state.counters["p99_us"] = at(0.99);
        state.counters["cpu_us_per_call"] = samples_.empty() ? 0.0 : cpu * 1e6 / double(samples_.size());
        state.SetItemsProcessed(static_cast<int64_t>(samples_.size()));
    }

private:
    std::vector<double> samples_;
    double cpu_ = 0;
};

// The two ends of one link. The camera listens first, so that a TCP client
// can learn the port.
struct Link {
    explicit Link(std::unique_ptr<velka::Transport> server)
        : serverTransport(std::move(server)), camera(*serverTransport)
    {
        camera.connect();
    }
    bool up(std::unique_ptr<velka::Transport> client)
    {
        clientTransport = std::move(client);
        codec = std::make_unique<linktest::CodecEnd>(*clientTransport);
        codec->connect(false);
        for (int turn = 0; turn < 500 && !(camera.ups == 1 && codec->ups == 1); ++turn)
            reactor().poll(20);
        if (camera.ups != 1 || codec->ups != 1)
            return false;
        codec->subscribe();
        controller = codec->controller();
        return true;
    }
    static socklib::Listener& reactor()
    {
        static socklib::Listener shared(100);
        return shared;
    }

    std::unique_ptr<velka::Transport> serverTransport;
    linktest::CameraEnd camera;
    std::unique_ptr<velka::Transport> clientTransport;
    std::unique_ptr<linktest::CodecEnd> codec;
    std::shared_ptr<Velka::KorvaneController> controller;
};

void roundTrips(benchmark::State& state, Link& link, std::unique_ptr<velka::Transport> client)
{
    if (!link.up(std::move(client))) {
        state.SkipWithError("the link did not come up");
        return;
    }
    Stats stats;
    stats.start();
    for (auto _ : state) {
        const auto before = link.codec->codec->statuses;
        const auto begin = Clock::now();
        link.controller->request_status();
        while (link.codec->codec->statuses == before)
            Link::reactor().poll(100);
        stats.add(Clock::now() - begin);
    }
    stats.report(state);
    link.controller.reset();
}

// A private directory for the socket, removed with it.
struct SocketDir {
    SocketDir()
    {
        char name[] = "/tmp/sockets_bench.XXXXXX";
        if (mkdtemp(name))
            path = name;
    }
    ~SocketDir()
    {
        if (!path.empty()) {
            unlink(socket().c_str());
            rmdir(path.c_str());
        }
    }
    std::string socket() const { return path + "/bench"; }
    std::string path;
};

void BM_RoundTripUnix(benchmark::State& state)
{
    evlog::Capture quiet;
    SocketDir dir;
    if (dir.path.empty()) {
        state.SkipWithError("no private directory");
        return;
    }
    auto& reactor = Link::reactor();
    Link link(std::make_unique<velka::UnixDomainServerTransport>(reactor, dir.socket()));
    roundTrips(state, link, std::make_unique<velka::UnixDomainClientTransport>(reactor, dir.socket()));
}

// TCP on ::1, TLS when given the two contexts.
void tcpRoundTrips(benchmark::State& state, SSL_CTX* serverContext, SSL_CTX* clientContext)
{
    evlog::Capture quiet;
    auto& reactor = Link::reactor();
    auto server = std::make_unique<velka::TcpServerTransport>(reactor, netaddr::netaddr("::1", 0, IPPROTO_TCP),
                                                              serverContext, "lo");
    const auto* listening = server.get();
    Link link(std::move(server));
    roundTrips(state, link,
               std::make_unique<velka::TcpClientTransport>(
                   reactor, netaddr::netaddr("::1", listening->port(), IPPROTO_TCP), clientContext));
}

void BM_RoundTripTcp(benchmark::State& state)
{
    tcpRoundTrips(state, nullptr, nullptr);
}

void BM_RoundTripTls12(benchmark::State& state)
{
    // Peers that drop a broken connection must not end the benchmark.
    signal(SIGPIPE, SIG_IGN);
    auto tls = linktest::makeTlsPair();
    if (!tls.server || !tls.client) {
        state.SkipWithError("no key and certificate");
        return;
    }
    SSL_CTX_set_max_proto_version(tls.server.get(), TLS1_2_VERSION);
    tcpRoundTrips(state, tls.server.get(), tls.client.get());
}

// The frames of one request_status and one on_status, as the buses send them.
std::vector<unsigned char> frame(std::initializer_list<unsigned> numbers)
{
    velka::internal::Packet body;
    for (unsigned n : numbers)
        body.serialize_unsigned(n);
    velka::internal::Packet framed;
    framed.serialize_unsigned(body.size());
    framed.append(body.data(), body.size());
    return {framed.data(), framed.data() + framed.size()};
}

void BM_RawSocketpairPingPong(benchmark::State& state)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        state.SkipWithError("no socketpair");
        return;
    }
    // Type, instance, method; the answer also carries two booleans.
    const auto request = frame({0, 1, 24});
    const auto answer = frame({0, 1, 9, 1, 0});
    unsigned char buffer[64];
    Stats stats;
    stats.start();
    for (auto _ : state) {
        const auto begin = Clock::now();
        send(fds[0], request.data(), request.size(), 0);
        recv(fds[1], buffer, sizeof buffer, 0);
        send(fds[1], answer.data(), answer.size(), 0);
        recv(fds[0], buffer, sizeof buffer, 0);
        stats.add(Clock::now() - begin);
    }
    stats.report(state);
    close(fds[0]);
    close(fds[1]);
}

// The same ping-pong under the buses' own rules: each end is registered
// one-shot, writes only once the reactor has reported it writable and is
// armed again after every event. Its twelve system calls a round trip are
// the floor under the Unix-domain link; what the link costs above this
// floor is its own code.
void BM_OneShotEpollPingPong(benchmark::State& state)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        state.SkipWithError("no socketpair");
        return;
    }
    const int poller = epoll_create1(EPOLL_CLOEXEC);
    auto arm = [&](int op, int fd, uint32_t events) {
        epoll_event event{};
        event.events = events | EPOLLONESHOT;
        event.data.fd = fd;
        return epoll_ctl(poller, op, fd, &event) == 0;
    };
    if (poller < 0 || !arm(EPOLL_CTL_ADD, fds[0], EPOLLIN) || !arm(EPOLL_CTL_ADD, fds[1], EPOLLIN)) {
        state.SkipWithError("no epoll");
        return;
    }
    const auto request = frame({0, 1, 24});
    const auto answer = frame({0, 1, 9, 1, 0});
    unsigned char buffer[64];
    // Waits for the one event the exchange expects next.
    auto await = [&] {
        epoll_event event{};
        while (epoll_wait(poller, &event, 1, 100) != 1) {
        }
    };
    // One message across: the sender armed for writing, then for reading
    // again once it has written, and the receiver reads when told.
    auto pass = [&](int from, int to, const auto& message) {
        arm(EPOLL_CTL_MOD, from, EPOLLIN | EPOLLOUT);
        await();
        send(from, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        arm(EPOLL_CTL_MOD, from, EPOLLIN);
        await();
        recv(to, buffer, sizeof buffer, MSG_DONTWAIT);
    };
    Stats stats;
    stats.start();
    for (auto _ : state) {
        const auto begin = Clock::now();
        pass(fds[0], fds[1], request);
        pass(fds[1], fds[0], answer);
        stats.add(Clock::now() - begin);
    }
    stats.report(state);
    close(poller);
    close(fds[0]);
    close(fds[1]);
}

BENCHMARK(BM_RawSocketpairPingPong)->UseRealTime();
BENCHMARK(BM_OneShotEpollPingPong)->UseRealTime();
BENCHMARK(BM_RoundTripUnix)->UseRealTime();
BENCHMARK(BM_RoundTripTcp)->UseRealTime();
BENCHMARK(BM_RoundTripTls12)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
