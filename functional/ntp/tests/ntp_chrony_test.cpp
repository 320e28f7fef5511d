#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "comcore/console_output.h"
#include "daemon_fixture.h"
#include "eventlog/capture.h"
#include "ntp/ntp_info.h"
#include "testsupport/sysroot_fixture.h"

extern char** environ;

namespace {

struct Source {
    std::string addr;
    int status;
    unsigned state;
};

std::vector<Source> sources_of(ntp_info* info)
{
    std::vector<Source> out;
    ntp_foreach_peer(info, &out, [](void* ctx, ntp_peer_info* p) {
        static_cast<std::vector<Source>*>(ctx)->push_back(
            {ntp_peer_addr(p), ntp_peer_status(p), p->chrony_source ? p->chrony_source->state : 99u});
        EXPECT_EQ(ntp_peer_is_local(p), 0);
        return 1;
    });
    return out;
}

class ChronySocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_.mkdir("/run/chrony");
        ntp_init_info(&info_);
    }
    void TearDown() override { ntp_free_info(&info_); }
    std::string own_socket() const
    {
        return root_.path("/run/chrony/chrony." + std::to_string(static_cast<unsigned long>(pthread_self())) + ".sock");
    }
    testsupport::TempSysroot root_;
    evlog::Capture log_;
    ntp_info info_;
};

TEST_F(ChronySocket, WalksSourcesSkippingUnresolvedUntilChronydSaysNoMore)
{
    ntptest::FakeChronyd chronyd(root_.path("/run/chrony/chronyd.sock"),
                                 {{1, "192.0.2.1", 0}, {3, "", 1}, {2, "2001:db8::5", 4}, {1, "192.0.2.9", 1}});
    // A link planted where a client socket of a predictable name would go:
    // nothing may be made or changed through it.
    root_.write("/run/chrony/target", "");
    chmod(root_.path("/run/chrony/target").c_str(), 0600);
    ASSERT_EQ(symlink(root_.path("/run/chrony/target").c_str(), own_socket().c_str()), 0);
    ASSERT_EQ(ntp_get_info(&info_), 1) << log_.text();
    auto s = sources_of(&info_);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].addr, "192.0.2.1");
    EXPECT_EQ(s[0].status, 7);
    EXPECT_EQ(s[1].addr, "2001:db8::5");
    EXPECT_EQ(s[1].status, 6);
    EXPECT_EQ(s[2].status, 0);
    EXPECT_EQ(chronyd.requests, 5);
    struct stat st {};
    ASSERT_EQ(stat(root_.path("/run/chrony/target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // chronyd answered a socket open to all, in a directory nobody else can
    // write; both are gone afterwards.
    const auto client = chronyd.client();
    EXPECT_EQ(client.path.rfind(root_.path("/run/chrony/ntpq."), 0), 0u) << client.path;
    EXPECT_TRUE(S_ISSOCK(client.mode));
    EXPECT_EQ(client.mode & 07777, 0666u);
    EXPECT_EQ(client.dir_mode & 07777, 0711u);
    EXPECT_EQ(client.dir_owner, geteuid());
    EXPECT_NE(lstat(client.path.substr(0, client.path.rfind('/')).c_str(), &st), 0);
}

TEST_F(ChronySocket, ASlowChronydEndsTheQueryAtItsTimeLimit)
{
    std::vector<ntptest::FakeSource> many(50, {1, "192.0.2.1", 1});
    ntptest::FakeChronyd chronyd(root_.path("/run/chrony/chronyd.sock"), many);
    chronyd.delay_ms = 40;
    ntp_set_query_time_limit(200);
    EXPECT_EQ(ntp_get_info(&info_), 0);
    ntp_set_query_time_limit(5000);
    EXPECT_EQ(info_, nullptr);
    EXPECT_TRUE(log_.contains("ntp: Query time limit of 200 ms passed.\n")) << log_.text();
    EXPECT_TRUE(log_.contains("ntp: chronyd's sources not read in time.\n")) << log_.text();
    EXPECT_LT(chronyd.requests, 10);
}

TEST_F(ChronySocket, MeasurementsAreDecodedFromChronydFloats)
{
    ntptest::FakeChronyd chronyd(root_.path("/run/chrony/chronyd.sock"), {{1, "192.0.2.1", 5}}, true);
    ASSERT_EQ(ntp_get_info(&info_), 1) << log_.text();
    ASSERT_EQ(ntp_num_peers(&info_), 1);
    const chrony_source* src = nullptr;
    ntp_foreach_peer(&info_, &src, [](void* ctx, ntp_peer_info* p) {
        *static_cast<const chrony_source**>(ctx) = p->chrony_source;
        return 1;
    });
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(src->state, 5u);
    EXPECT_EQ(src->stratum, 2u);
    EXPECT_EQ(src->poll, 6u);
    EXPECT_EQ(src->reach, 0377u);
    EXPECT_EQ(src->since_sample, 12u);
    EXPECT_DOUBLE_EQ(src->latest_meas, -std::ldexp(1.0, 22 - 36));
    EXPECT_DOUBLE_EQ(src->latest_meas_err, std::ldexp(1.0, 23 - 27));
    EXPECT_DOUBLE_EQ(src->orig_minus_latest, std::ldexp(3.0, 20 - 34) + std::ldexp(1.0, 22 - 36));
}

TEST_F(ChronySocket, NoDaemonBehindTheSocketFileFailsCleanly)
{
    root_.write("/run/chrony/chronyd.sock", "");
    EXPECT_EQ(ntp_get_info(&info_), 0);
    EXPECT_TRUE(log_.contains("Chrony daemon connect failed: ")) << log_.text();
    EXPECT_EQ(info_, nullptr);
}

TEST_F(ChronySocket, RealChronydSourcesMatchChronyc)
{
    const int upstream = ntptest::free_udp_port();
    ntptest::Chronyd chronyd(root_.root(), root_.path("/run/chrony/chronyd.sock"),
                             {"server 127.0.0.1 port " + std::to_string(upstream) + " iburst",
                              "server 192.0.2.44 iburst", "server ::1 port " + std::to_string(upstream),
                              // never resolves: chronyd reports it without an address
                              "server unresolvable.invalid"});
    if (!chronyd.running())
        GTEST_SKIP() << chronyd.why();
    ASSERT_EQ(ntp_get_info(&info_), 1) << log_.text();
    std::set<std::string> ours;
    for (const auto& s : sources_of(&info_))
        ours.insert(s.addr);
    EXPECT_EQ(ours, (std::set<std::string>{"127.0.0.1", "192.0.2.44", "::1"}));

    std::set<std::string> theirs;
    std::istringstream lines(chronyd.chronyc({"-n", "sources"}));
    std::string line;
    while (std::getline(lines, line))
        if (line.size() > 3 && line[0] == '^') {
            std::istringstream fields(line.substr(3));
            std::string addr;
            fields >> addr;
            theirs.insert(addr);
        }
    EXPECT_TRUE(std::includes(theirs.begin(), theirs.end(), ours.begin(), ours.end()));

    ntptest::Collect out;
    ntp_print_info(&info_, &out.co);
    EXPECT_NE(out.text.find("?192.0.2.44      <unknown>        0 u"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("Current time in UTC is: "), std::string::npos);
}

// ntpd (ntpsec) answers mode 6 on the loopback of a network namespace of its
// own, where it may bind port 123.
class NtpdNamespace : public ::testing::Test {
protected:
    void SetUp() override
    {
        ntpd_ = std::getenv("KV_NTPD") ? std::getenv("KV_NTPD") : "/opt/kv-ntpsec/usr/sbin/ntpd";
        if (access(ntpd_.c_str(), X_OK) != 0)
            GTEST_SKIP() << "ntpd (ntpsec) not found at " << ntpd_;
        if (geteuid() != 0)
            GTEST_SKIP() << "a network namespace needs root";
        original_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (original_ < 0 || unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "cannot make a network namespace: " << std::strerror(errno);
        in_namespace_ = true;
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq ifr{};
        std::strcpy(ifr.ifr_name, "lo");
        ioctl(s, SIOCGIFFLAGS, &ifr);
        ifr.ifr_flags |= IFF_UP;
        ASSERT_EQ(ioctl(s, SIOCSIFFLAGS, &ifr), 0);
        close(s);
        ntp_init_info(&info_);
    }
    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (in_namespace_)
            setns(original_, CLONE_NEWNET);
        if (original_ >= 0)
            close(original_);
        ntp_free_info(&info_);
    }
    void start(const std::string& config)
    {
        const std::string conf = root_.path("/ntp.conf");
        root_.write("/ntp.conf", config);
        pid_ = ntptest::spawn({ntpd_, "-n", "-c", conf, "-l", root_.path("/ntpd.log")});
        ASSERT_GT(pid_, 0);
    }
    testsupport::TempSysroot root_;
    std::string ntpd_;
    int original_ = -1;
    bool in_namespace_ = false;
    pid_t pid_ = -1;
    ntp_info info_;
};

TEST_F(NtpdNamespace, PeersOverMode6)
{
    // It must never steer the clock of the machine running the tests.
    start("disable ntp\ndisable kernel\nrestrict default\nrestrict 127.0.0.1\nrestrict ::1\nserver 192.0.2.10 "
          "iburst\nserver 192.0.2.11\n"
          "server 127.0.0.1\n");
    evlog::Capture log;
    // ntpd needs a moment to open its port; until then the query fails.
    ASSERT_TRUE(ntptest::wait_for([&] {
        ntp_free_info(&info_);
        return ntp_get_info(&info_) == 1 && ntp_num_peers(&info_) == 3;
    })) << log.text()
        << " peers: " << ntp_num_peers(&info_);
    std::set<std::string> addrs;
    int local = 0;
    ntp_foreach_peer(&info_, &addrs, [](void* ctx, ntp_peer_info* p) {
        EXPECT_NE(p->assoc_id, 0);
        EXPECT_NE(p->vars, nullptr);
        if (const char* a = ntp_peer_addr(p))
            static_cast<std::set<std::string>*>(ctx)->insert(a);
        return 1;
    });
    ntp_foreach_peer(&info_, &local, [](void* ctx, ntp_peer_info* p) {
        *static_cast<int*>(ctx) += ntp_peer_is_local(p);
        return 1;
    });
    EXPECT_EQ(addrs, (std::set<std::string>{"192.0.2.10", "192.0.2.11", "127.0.0.1"}));
    EXPECT_EQ(local, 1);
}

} // namespace
