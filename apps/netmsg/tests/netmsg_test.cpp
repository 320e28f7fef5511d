#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "ifwarden/standin.h"
#include "testsupport/progrun.h"
#include "testsupport/temp_dir.h"

namespace {

class Netmsg : public testing::Test {
protected:
    Netmsg() : socket_(dir_.file("ifwarden.sock")) {}
    progrun::Result run(const std::string& input) { return progrun::run({progrun::bin("netmsg"), socket_}, input); }

    testsupport::TempDir dir_;
    std::string socket_;
};

TEST_F(Netmsg, ForwardsEachLineAndPrintsItsReply)
{
    ifwarden::Standin daemon(socket_);
    auto r = run("status eth0\nlink up\n");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "ok status eth0\nok link up\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Netmsg, EmptyInputSendsNothing)
{
    ifwarden::Standin daemon(socket_);
    auto r = run("");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(daemon.received(), 0u);
}

TEST_F(Netmsg, SplitsLongLinesAndCutsLongReplies)
{
    ifwarden::Standin daemon(socket_);
    const std::string line(200, 'a');
    auto r = run(line + "\nbig\n");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "ok " + line.substr(0, 127) + "ok " + line.substr(127) + "\n" + std::string(1023, 'x'));
    EXPECT_EQ(daemon.received(), 3u);
}

TEST_F(Netmsg, MissingDaemonFailsEverySend)
{
    auto r = run("a\nb\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    const std::string msg = "netmsg: sendto(): " + std::string(strerror(ENOENT)) + "\n";
    EXPECT_EQ(r.err, msg + msg);
}

TEST_F(Netmsg, RefusesBadCommandLines)
{
    auto usage = progrun::run({progrun::bin("netmsg")});
    EXPECT_EQ(usage.exit_status, 1);
    EXPECT_EQ(usage.err, "usage: " + progrun::bin("netmsg") + " <socket>\n");

    const std::string long_path(108, 's');
    auto too_long = progrun::run({progrun::bin("netmsg"), long_path});
    EXPECT_EQ(too_long.exit_status, 1);
    EXPECT_EQ(too_long.err, "Socket name too long: " + long_path + "\n");
}

// A second reply to one line must not be taken as the answer to the next.
TEST_F(Netmsg, DropsStaleRepliesBeforeSending)
{
    ifwarden::Standin daemon(socket_);
    progrun::Child netmsg({progrun::bin("netmsg"), socket_});
    netmsg.write_stdin("twice\n");
    ASSERT_TRUE(daemon.wait_sent(2));
    netmsg.write_stdin("next\n");
    auto r = netmsg.wait();
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "first\nok next\n");
}

// Any local process can name the client's abstract address; only the
// daemon's datagrams are replies.
TEST_F(Netmsg, IgnoresDatagramsFromOtherSenders)
{
    ifwarden::Standin daemon(socket_);
    progrun::Child netmsg({progrun::bin("netmsg"), socket_});
    netmsg.write_stdin("hold\n");
    ASSERT_TRUE(daemon.wait_received(1));

    int forger = socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(forger, 0);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    snprintf(to.sun_path + 1, sizeof to.sun_path - 1, "ifwarden-client-%d", int(netmsg.pid()));
    sendto(forger, "forged\n", 7, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(forger);

    daemon.release();
    auto r = netmsg.wait();
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "held\n");
}

} // namespace
