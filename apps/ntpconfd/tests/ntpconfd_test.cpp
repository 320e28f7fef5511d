// The daemon as a program, against a real chronyd.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "daemon_fixture.h"
#include "testsupport/progrun.h"
#include "testsupport/sysroot_fixture.h"

namespace {

const std::string key5 = "HEX:0123456789ABCDEF0123456789ABCDEF01234567";
const std::string key6 = "HEX:89ABCDEF0123456789ABCDEF0123456789ABCDEF";

bool has(const std::string& text, const std::string& needle)
{
    return text.find(needle) != std::string::npos;
}

// The key length chronyd has for a source, from `chronyc -n authdata`.
std::string key_bits(const ntptest::Chronyd& chronyd, const std::string& address)
{
    std::istringstream lines(chronyd.chronyc({"-n", "authdata"}));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, mode, id, type, bits;
        if (fields >> name >> mode >> id >> type >> bits && name == address)
            return bits;
    }
    return "";
}

class Ntpconfd : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_.mkdir("/config/sysconfig");
        root_.mkdir("/dev");
        std::filesystem::create_symlink("/dev/null", root_.path("/dev/null"));
        root_.write("/config/sysconfig/network", "IPSTACK=IPv4\n");
    }
    std::vector<std::string> env() const
    {
        return {"KV_NTPCONFD_CHRONYC=/usr/bin/chronyc", "KV_NTPCONFD_CHRONY_GROUP=" + ntptest::chronyd_user().group};
    }
    // Replaces a settings file the way most writers do: a new file renamed
    // over the old one.
    void replace(const std::string& logical, const std::string& content)
    {
        root_.write(logical + ".new", content);
        ASSERT_EQ(std::rename(root_.path(logical + ".new").c_str(), root_.path(logical).c_str()), 0);
    }
    testsupport::TempSysroot root_;
};

TEST_F(Ntpconfd, KeepsChronydInLineWithTheSettings)
{
    root_.write("/config/sysconfig/ntp", "NTPMODE=Manual\nNTPSERVER1=127.0.0.1\n"
                                         "NTPSERVER2=192.0.2.20\nNTPKEYID2=5\nNTPKEYALGORITHM2=SHA1\n"
                                         "NTPKEY2=\"" +
                                             key5 + "\"\n");
    ntptest::Chronyd chronyd(root_.root(), root_.path("/run/chrony/chronyd.sock"),
                             {"keyfile " + root_.path("/config/chrony.keys")});
    if (!chronyd.running())
        GTEST_SKIP() << chronyd.why();
    progrun::Child daemon({progrun::bin("ntpconfd"), "-F", "-p", root_.path("/ntpconfd.pid")}, env());

    // Start-up: the servers, the key file and the key in chronyd.
    std::string sources =
        chronyd.sources_until([](const std::string& s) { return has(s, "127.0.0.1") && has(s, "192.0.2.20"); });
    EXPECT_TRUE(has(sources, "192.0.2.20")) << sources;
    EXPECT_TRUE(has(sources, "127.0.0.1")) << sources;
    EXPECT_EQ(root_.read("/config/chrony.keys"), "5 SHA1 " + key5 + "\n");
    struct stat st {};
    ASSERT_EQ(stat(root_.path("/config/chrony.keys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_gid, ntptest::chronyd_user().gid);
    EXPECT_TRUE(ntptest::wait_for([&] { return key_bits(chronyd, "192.0.2.20") == "160"; }))
        << chronyd.chronyc({"-n", "authdata"});

    // A settings file replaced by a rename: new server, new key, rekeyed.
    replace("/config/sysconfig/ntp", "NTPMODE=Manual\nNTPSERVER1=192.0.2.30\nNTPKEYID1=6\n"
                                     "NTPKEYALGORITHM1=SHA1\nNTPKEY1=" +
                                         key6 + "\n");
    sources = chronyd.sources_until([](const std::string& s) { return has(s, "192.0.2.30") && !has(s, "192.0.2.20"); });
    EXPECT_TRUE(has(sources, "192.0.2.30")) << sources;
    EXPECT_FALSE(has(sources, "127.0.0.1")) << sources;
    EXPECT_EQ(root_.read("/config/chrony.keys"), "6 SHA1 " + key6 + "\n");
    EXPECT_TRUE(ntptest::wait_for([&] { return key_bits(chronyd, "192.0.2.30") == "160"; }))
        << chronyd.chronyc({"-n", "authdata"});

    // Stopped and continued, the daemon goes on waiting; then NTP off, the
    // file written in place: no servers, chronyd serves its local clock.
    ASSERT_EQ(kill(daemon.pid(), SIGSTOP), 0);
    ASSERT_EQ(kill(daemon.pid(), SIGCONT), 0);
    {
        std::ofstream out(root_.path("/config/sysconfig/ntp"), std::ios::trunc);
        out << "NTPMODE=Off\nNTPSERVER1=192.0.2.30\n";
    }
    EXPECT_TRUE(ntptest::wait_for([&] {
        return has(chronyd.chronyc({"-n", "tracking"}), "7F7F0101");
    })) << chronyd.chronyc({"-n", "tracking"});
    sources = chronyd.chronyc({"-n", "sources"});
    EXPECT_FALSE(has(sources, "192.0.2.30")) << sources;
    EXPECT_EQ(root_.read("/config/chrony.keys"), "");
    EXPECT_EQ(waitpid(daemon.pid(), nullptr, WNOHANG), 0) << "the daemon ended";

    // In the foreground there is no pid file.
    EXPECT_FALSE(root_.exists("/ntpconfd.pid"));
    kill(daemon.pid(), SIGTERM);
    auto result = daemon.wait();
    EXPECT_EQ(result.signal, SIGTERM) << result.err;
}

TEST_F(Ntpconfd, DaemonisesAfterUsageAndWritesThePidFile)
{
    // NTP off: nothing to resolve, nothing to tell a chronyd.
    root_.write("/config/sysconfig/ntp", "NTPMODE=Off\n");
    const std::string program = progrun::bin("ntpconfd");
    auto r = progrun::run({program, "-h", "-p", root_.path("/first.pid"), "-p", root_.path("/ntpconfd.pid")});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "Usage: " + program + " -F\n\n   -F  Run in forground.\n\n");
    EXPECT_FALSE(root_.exists("/first.pid"));
    const std::string text = root_.read("/ntpconfd.pid");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const pid_t pid = std::stoi(text);
    ASSERT_GT(pid, 0);
    // The child runs on in a session of its own.
    EXPECT_EQ(getsid(pid), pid);
    EXPECT_EQ(kill(pid, SIGTERM), 0);
    // Its parent is gone, so it is reaped elsewhere; ended is enough.
    EXPECT_TRUE(ntptest::wait_for([&] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string skip, state;
        return !(stat >> skip >> skip >> state) || state == "Z";
    }));
}

} // namespace
