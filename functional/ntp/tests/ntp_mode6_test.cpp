#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "comcore/console_output.h"
#include "daemon_fixture.h"
#include "eventlog/capture.h"
#include "libkvc/llist.h"
#include "ntp/ntp_info.h"
#include "testsupport/sysroot_fixture.h"

namespace {

using datagram = std::vector<uint8_t>;

struct Request {
    uint8_t opcode;
    uint16_t sequence;
    uint16_t assoc;
};

// One mode-6 response datagram.
datagram reply(const Request& req, uint16_t status, const std::string& data, uint16_t offset = 0, bool more = false,
               std::size_t padding = 0, uint8_t extra_flags = 0)
{
    datagram d(12 + data.size() + padding, 0);
    d[0] = 0x16 | 0xc0; // leap bits set: they are ignored
    d[1] = static_cast<uint8_t>(0x80 | (more ? 0x20 : 0) | extra_flags | req.opcode);
    d[2] = static_cast<uint8_t>(req.sequence >> 8);
    d[3] = static_cast<uint8_t>(req.sequence);
    d[4] = static_cast<uint8_t>(status >> 8);
    d[5] = static_cast<uint8_t>(status);
    d[6] = static_cast<uint8_t>(req.assoc >> 8);
    d[7] = static_cast<uint8_t>(req.assoc);
    d[8] = static_cast<uint8_t>(offset >> 8);
    d[9] = static_cast<uint8_t>(offset);
    d[10] = static_cast<uint8_t>(data.size() >> 8);
    d[11] = static_cast<uint8_t>(data.size());
    std::memcpy(d.data() + 12, data.data(), data.size());
    return d;
}

std::string assoc_list(std::initializer_list<std::pair<uint16_t, uint16_t>> items)
{
    std::string s;
    for (auto [id, status] : items)
        s += {char(id >> 8), char(id & 0xff), char(status >> 8), char(status & 0xff)};
    return s;
}

// A scripted NTP daemon on a loopback UDP port.
class FakeNtpd {
public:
    using script = std::function<std::vector<datagram>(const Request&)>;

    explicit FakeNtpd(script s) : script_(std::move(s))
    {
        int port = 0;
        fd_ = ntptest::bind_loopback_udp(port);
        port_ = std::to_string(port);
        ntp_set_control_peer("127.0.0.1", port_.c_str());
        thread_ = std::thread([this] {
            ntptest::serve_datagrams(
                fd_, stop_, [this](const uint8_t* buf, std::size_t n, const sockaddr* from, socklen_t len) {
                    if (n != 12 || buf[0] != 0x16)
                        return;
                    Request req{static_cast<uint8_t>(buf[1] & 0x1f), static_cast<uint16_t>(buf[2] << 8 | buf[3]),
                                static_cast<uint16_t>(buf[6] << 8 | buf[7])};
                    requests.push_back(req);
                    for (const auto& d : script_(req))
                        sendto(fd_, d.data(), d.size(), 0, from, len);
                });
        });
    }
    ~FakeNtpd()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
        ntp_set_control_peer("localhost", "ntp");
    }
    std::vector<Request> requests;

private:
    script script_;
    int fd_;
    std::string port_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

struct Peer {
    uint16_t assoc;
    int select;
    std::string addr;
    int local;
};

std::vector<Peer> peers_of(ntp_info* info)
{
    std::vector<Peer> out;
    ntp_foreach_peer(info, &out, [](void* ctx, ntp_peer_info* p) {
        const char* a = ntp_peer_addr(p);
        static_cast<std::vector<Peer>*>(ctx)->push_back(
            {p->assoc_id, ntp_peer_status(p), a ? a : "(null)", ntp_peer_is_local(p)});
        return 1;
    });
    return out;
}

class Mode6 : public ::testing::Test {
protected:
    // Without a chronyd socket under the root, the NTP daemon is asked.
    testsupport::TempSysroot root_;
    evlog::Capture log_;
    ntp_info info_;
    void SetUp() override { ntp_init_info(&info_); }
    void TearDown() override { ntp_free_info(&info_); }
};

TEST_F(Mode6, PaddedAndFragmentedRepliesBecomeOnePeerEach)
{
    FakeNtpd ntpd([](const Request& r) -> std::vector<datagram> {
        if (r.opcode == 1)
            return {reply(r, 0x0615, assoc_list({{101, 0x9614}, {102, 0x9414}}), 0, false, 0)};
        if (r.assoc == 101) // one datagram, padded to a multiple of four
            return {reply(r, 0x9614, "srcadr=192.0.2.7, dstadr=127.0.0.1, stratum=2", 0, false, 2)};
        // three fragments, each padded
        return {reply(r, 0x9414, "srcadr=198.51.", 0, true, 2), reply(r, 0x9414, "100.4, dstadr=10", 14, true, 0),
                reply(r, 0x9414, ".0.0.2", 30, false, 2)};
    });
    ASSERT_EQ(ntp_get_info(&info_), 1) << log_.text();
    auto peers = peers_of(&info_);
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_EQ(peers[0].assoc, 101);
    EXPECT_EQ(peers[0].select, 6);
    EXPECT_EQ(peers[0].addr, "192.0.2.7");
    EXPECT_EQ(peers[0].local, 1);
    EXPECT_EQ(peers[1].select, 4);
    EXPECT_EQ(peers[1].addr, "198.51.100.4");
    EXPECT_EQ(peers[1].local, 0);
    // Sequence numbers go up by one per request.
    ASSERT_EQ(ntpd.requests.size(), 3u);
    EXPECT_EQ(ntpd.requests[1].sequence, ntpd.requests[0].sequence + 1);
    EXPECT_EQ(ntpd.requests[2].sequence, ntpd.requests[0].sequence + 2);
}

TEST_F(Mode6, NoAssociationsIsSuccessWithNoPeers)
{
    FakeNtpd ntpd([](const Request& r) { return std::vector<datagram>{reply(r, 0, "")}; });
    EXPECT_EQ(ntp_get_info(&info_), 1);
    EXPECT_EQ(ntp_num_peers(&info_), 0);
}

TEST_F(Mode6, StaleRepliesAreSkipped)
{
    FakeNtpd ntpd([](const Request& r) -> std::vector<datagram> {
        Request old = r;
        old.sequence = static_cast<uint16_t>(r.sequence - 1);
        if (r.opcode == 1)
            return {reply(old, 0, assoc_list({{9, 0}})), reply(r, 0, assoc_list({{7, 0}}))};
        return {reply(old, 0, "srcadr=203.0.113.9"), reply(r, 0, "srcadr=192.0.2.1")};
    });
    ASSERT_EQ(ntp_get_info(&info_), 1) << log_.text();
    auto peers = peers_of(&info_);
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0].assoc, 7);
    EXPECT_EQ(peers[0].addr, "192.0.2.1");
}

TEST_F(Mode6, BadRepliesFailTheWholeQuery)
{
    struct Case {
        const char* name;
        FakeNtpd::script script;
        const char* log;
    } cases[] = {
        {"statlist not a multiple of four",
         [](const Request& r) { return std::vector<datagram>{reply(r, 0, "123456")}; },
         "ntp: parse_READSTAT_data: Received data (6) is not a multiple of READSTAT item size (4).\n"},
        {"statlist in two fragments",
         [](const Request& r) {
             return std::vector<datagram>{reply(r, 0, assoc_list({{1, 0}}), 0, true),
                                          reply(r, 0, assoc_list({{2, 0}}), 4)};
         },
         "ntp: parse_READSTAT_data: Don't know how to handle READSTAT responses spanning multiple "
         "NTP packets.\n"},
        {"error bit", [](const Request& r) { return std::vector<datagram>{reply(r, 0x0400, "", 0, false, 0, 0x40)}; },
         "ntp: recv_response: Error response from server (4).\n"},
        {"wrong opcode",
         [](const Request& r) {
             Request other = r;
             other.opcode = 3;
             return std::vector<datagram>{reply(other, 0, "")};
         },
         "ntp: recv_response: Unexpected NTP opcode 3.\n"},
        {"count beyond the datagram",
         [](const Request& r) {
             datagram d = reply(r, 0, assoc_list({{1, 0}}));
             d.resize(14);
             return std::vector<datagram>{d};
         },
         "ntp: recv_response: recv() failed (14 != 16).\n"},
        {"fragment out of place",
         [](const Request& r) -> std::vector<datagram> {
             if (r.opcode == 1)
                 return {reply(r, 0, assoc_list({{1, 0}}))};
             return {reply(r, 0, "srcadr=", 0, true), reply(r, 0, "1.2.3.4", 3)};
         },
         "ntp: recv_response: Fragment at offset 3, expected 7.\n"},
        {"endless fragments",
         [](const Request& r) -> std::vector<datagram> {
             if (r.opcode == 1)
                 return {reply(r, 0, assoc_list({{1, 0}}))};
             std::vector<datagram> all;
             for (int i = 0; i < 70; ++i)
                 all.push_back(reply(r, 0, "a", static_cast<uint16_t>(i), true));
             return all;
         },
         "ntp: recv_response: More than 64 fragments.\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        {
            FakeNtpd ntpd(c.script);
            EXPECT_EQ(ntp_get_info(&info_), 0);
        }
        EXPECT_EQ(info_, nullptr);
        EXPECT_TRUE(log_.contains(c.log)) << log_.text();
        EXPECT_TRUE(log_.contains("ntp: READSTAT failed.\n"));
    }
}

// A daemon with 16,373 associations, answering each read with `text`
// (in fragments of 60,000 bytes) after `delay_ms`.
FakeNtpd::script flood(std::string text, int delay_ms = 0)
{
    return [text, delay_ms](const Request& r) -> std::vector<datagram> {
        if (r.opcode == 1) {
            std::string ids;
            for (uint16_t id = 1; id <= 16373; ++id)
                ids += assoc_list({{id, 0}});
            return {reply(r, 0, ids)};
        }
        if (delay_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        std::vector<datagram> all;
        for (std::size_t at = 0; at < text.size() || at == 0; at += 60000)
            all.push_back(reply(r, 0, text.substr(at, 60000), static_cast<uint16_t>(at), at + 60000 < text.size()));
        return all;
    };
}

TEST_F(Mode6, AHostileDaemonCannotFillMemoryOrHoldTheQuery)
{
    struct Case {
        const char* name;
        FakeNtpd::script script;
        int time_limit_ms;
        const char* log;
        std::size_t max_requests;
    } cases[] = {
        {"two huge fragments per peer", flood(std::string(120000, 'x')), 5000,
         "ntp: recv_response: More than 16384 bytes.\n", 2},
        {"large texts for every peer", flood(std::string(16000, 'x')), 5000,
         "ntp: Peer variables of more than 524288 bytes in all.\n", 40},
        {"each reply late", flood("srcadr=192.0.2.1", 30), 200, "ntp: Query time limit of 200 ms passed.\n", 10},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        ntp_set_query_time_limit(c.time_limit_ms);
        std::size_t requests = 0;
        {
            FakeNtpd ntpd(c.script);
            EXPECT_EQ(ntp_get_info(&info_), 0);
            requests = ntpd.requests.size();
        }
        ntp_set_query_time_limit(5000);
        EXPECT_EQ(info_, nullptr);
        EXPECT_TRUE(log_.contains(c.log)) << log_.text();
        EXPECT_LE(requests, c.max_requests);
    }
}

// The variable text as the peer sees it.
std::vector<std::pair<std::string, std::string>> vars_of(const std::string& text)
{
    FakeNtpd ntpd([&](const Request& r) -> std::vector<datagram> {
        if (r.opcode == 1)
            return {reply(r, 0, assoc_list({{1, 0}}))};
        return {reply(r, 0, text)};
    });
    ntp_info info;
    ntp_init_info(&info);
    std::vector<std::pair<std::string, std::string>> out;
    if (ntp_get_info(&info) == 1)
        ntp_foreach_peer(&info, &out, [](void* ctx, ntp_peer_info* p) {
            if (!p->vars)
                return 1;
            for (auto it = list_first(p->vars); !list_end(it); it = list_next(it)) {
                auto* v = static_cast<ntp_var*>(list_get(it));
                static_cast<decltype(out)*>(ctx)->emplace_back(std::string(v->name, v->name_len),
                                                               std::string(v->value, v->value_len));
            }
            return 1;
        });
    ntp_free_info(&info);
    return out;
}

TEST_F(Mode6, VariableText)
{
    using V = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(vars_of(""), V{});
    EXPECT_EQ(vars_of(" a =  b c  , d=e"), (V{{"a", "b c"}, {"d", "e"}}));
    EXPECT_EQ(vars_of("a=b,"), (V{{"a", "b"}}));
    EXPECT_EQ(vars_of("a=b, \r\n"), (V{{"a", "b"}, {"", ""}}));
    EXPECT_EQ(vars_of("flag"), (V{{"flag", ""}}));
    EXPECT_EQ(vars_of("x=1,flag, y=2"), (V{{"x", "1"}, {"flag, y", "2"}}));
}

TEST_F(Mode6, OnlyExactLoopbackTextIsLocal)
{
    for (auto [dstadr, local] : {std::pair{"127.0.0.1", 1}, {"127.0.0.2", 0}, {"::1", 0}}) {
        FakeNtpd ntpd([&](const Request& r) -> std::vector<datagram> {
            if (r.opcode == 1)
                return {reply(r, 0, assoc_list({{1, 0}}))};
            return {reply(r, 0, std::string("dstadr=") + dstadr)};
        });
        ASSERT_EQ(ntp_get_info(&info_), 1);
        auto peers = peers_of(&info_);
        ASSERT_EQ(peers.size(), 1u);
        EXPECT_EQ(peers[0].local, local) << dstadr;
        EXPECT_EQ(peers[0].addr, "(null)");
        ntp_free_info(&info_);
    }
}

TEST_F(Mode6, PeerTableLine)
{
    // Last packet 12345 s ago: too long for the column.
    const unsigned long rec = static_cast<unsigned long>(time(nullptr)) + 2208988800ul - 12345;
    char vars[256];
    std::snprintf(vars, sizeof vars,
                  "srcadr=192.0.2.7, refid=GPS, stratum=1, dstadr=10.0.0.2, rec=0x%lx.80000000, "
                  "ppoll=6, reach=0xff, delay=1.250, offset=-0.300, jitter=0.100",
                  rec);
    FakeNtpd ntpd([&](const Request& r) -> std::vector<datagram> {
        if (r.opcode == 1)
            return {reply(r, 0, assoc_list({{5, 0x1614}}))};
        return {reply(r, 0x1614, vars)};
    });
    ntptest::Collect out;
    ASSERT_EQ(ntp_dump_info(&out.co), 1) << log_.text();
    EXPECT_EQ(out.text.rfind("     remote           refid      st t when poll reach   delay   offset  jitter\n"
                             "==============================================================================\n"
                             "*192.0.2.7       GPS              1 u    -   64  377    1.250   -0.300   0.100\n"
                             "\n\nCurrent time in UTC is: ",
                             0),
              0u)
        << out.text;
}

} // namespace
