/*
 * Drives Chrony inside a temporary system root, with a shell script in place of chronyc and, where
 * a test needs existing peers, a fake chronyd on the command socket. The script appends its
 * arguments to a log, which the fixture reads back, so the tests can check the exact commands and
 * their order. Captured event log lines show what was reported. Settings must be changed before a
 * Chrony is built from them.
 */
#include "ntpconfd/chrony.h"

#include <grp.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "daemon_fixture.h"
#include "eventlog/capture.h"
#include "testsupport/sysroot_fixture.h"

namespace {

using lines = std::vector<std::string>;

// chronyc of the test: notes each command and answers like chronyc, failing
// for the address 192.0.2.66.
const char* fake_chronyc = R"(#!/bin/sh
echo "$*" >> "$(dirname "$0")/chronyc.log"
[ "$1" = "-h" ] && shift 2
case "$*" in *192.0.2.66*) echo "511 Source already present"; exit 1;; esac
echo "200 OK"
)";

class ChronyControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_.mkdir("/run/chrony");
        root_.mkdir("/config");
        root_.write("/bin/chronyc", fake_chronyc, 0755);
        settings_.chronyc = root_.path("/bin/chronyc");
        // The key file is handed to this group; the process's own group is one it may use without
        // being root.
        settings_.keyGroup = getgrgid(getgid())->gr_name;
    }
    // The commands chronyc was run with, without the socket option.
    lines commands()
    {
        lines out;
        if (!root_.exists("/bin/chronyc.log"))
            return out;
        std::istringstream in(root_.read("/bin/chronyc.log"));
        const std::string socket = "-h " + root_.path("/run/chrony/chronyd.sock") + " ";
        std::string line;
        while (std::getline(in, line)) {
            // rfind with position 0 matches only at the start, so this checks that each command
            // named the test's socket.
            EXPECT_EQ(line.rfind(socket, 0), 0u) << line;
            out.push_back(line.substr(line.rfind(socket, 0) == 0 ? socket.size() : 0));
        }
        // Empties the record, so the next call returns only commands run after this one. The
        // script creates the log again when it next runs.
        unlink(root_.path("/bin/chronyc.log").c_str());
        return out;
    }
    testsupport::TempSysroot root_;
    ChronySettings settings_;
    evlog::Capture log_;
};

// Covers the whole order of a pass: peers are deleted first, then keys, local clock and burst. The
// old key file has one line and the new list none, so it is emptied and a rekey follows.
TEST_F(ChronyControl, NoServersMeansLocalClockAfterRemovingPeers)
{
    ntptest::FakeChronyd chronyd(root_.path("/run/chrony/chronyd.sock"),
                                 {{1, "192.0.2.1", 0}, {3, "", 1}, {2, "2001:db8::2", 1}});
    root_.write("/config/chrony.keys", "1 SHA1 HEX:00\n");
    Chrony chrony(settings_);
    // The constructor has already read the peers, without a call to read. The entry with an empty
    // address is left out.
    EXPECT_EQ(chrony.getPeers(), (lines{"192.0.2.1", "2001:db8::2"}));
    log_.clear();
    chrony.configure({}, {});
    EXPECT_EQ(commands(), (lines{"delete 192.0.2.1", "delete 2001:db8::2", "rekey", "local stratum 10", "burst 2/10"}));
    EXPECT_EQ(root_.read("/config/chrony.keys"), "");
    EXPECT_EQ(log_.lines(), (lines{"Removing ntp server \"192.0.2.1\"\n", "Removing ntp server \"2001:db8::2\"\n",
                                   "Reloading ntp keys\n", "Provide clients with local clock\n"}));
}

TEST_F(ChronyControl, ServersAreAddedWithTheirKeys)
{
    Chrony chrony(settings_);
    EXPECT_TRUE(chrony.getPeers().empty());
    // a.example has two addresses and is added twice with the same key. c.example has a key id but
    // no key, so it is added with key 7 yet gets no line in the key file. d.example has a key but
    // no id, so its key is dropped. e.example and f.example have no address below, so they are not
    // added, though their keys are still written.
    const std::vector<server> servers = {
        {"a.example", "5", "SHA1", "HEX:0123"}, {"b.example", "6", "None", "ASCII"}, {"c.example", "7", "", ""},
        {"d.example", "", "MD5", "lost"},       {"e.example", "8", "none", "k"},     {"f.example", "9", "", "plain"},
    };
    const resolution resolved = {{"a.example", "192.0.2.10"},
                                 {"a.example", "192.0.2.11"},
                                 {"b.example", "192.0.2.12"},
                                 {"c.example", "2001:db8::1"},
                                 {"d.example", "192.0.2.13"}};
    chrony.configure(servers, resolved);
    EXPECT_EQ(commands(), (lines{"rekey", "local off", "add server 192.0.2.10 key 5 iburst",
                                 "add server 192.0.2.11 key 5 iburst", "add server 192.0.2.12 key 6 iburst",
                                 "add server 2001:db8::1 key 7 iburst", "add server 192.0.2.13 iburst", "burst 2/10"}));
    // The algorithm "None" is left out of the line, but "none" is kept: the comparison minds the
    // case.
    EXPECT_EQ(root_.read("/config/chrony.keys"), "5 SHA1 HEX:0123\n6 ASCII\n8 none k\n9 plain\n");
    struct stat st {};
    ASSERT_EQ(stat(root_.path("/config/chrony.keys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_gid, getgid());
    EXPECT_TRUE(log_.contains("Adding ntp server \"192.0.2.10\" with key \"5\""));
    EXPECT_TRUE(log_.contains("Adding ntp server \"192.0.2.13\""));

    // The same keys again: no rewrite, no rekey.
    chrony.configure(servers, resolved);
    // The earlier call to commands took the first pass's log, so the front is the first command of
    // the second pass.
    EXPECT_EQ(commands().front(), "local off");
}

// The peers list holds what configure will delete. After read(true) the entries with last number 0
// and 4 are gone from it, so those sources stay in chronyd.
TEST_F(ChronyControl, TheSourceInUseSurvivesARefresh)
{
    ntptest::FakeChronyd chronyd(root_.path("/run/chrony/chronyd.sock"),
                                 {{1, "192.0.2.1", 0}, {1, "192.0.2.2", 4}, {1, "192.0.2.3", 5}, {1, "192.0.2.4", 1}});
    Chrony chrony(settings_);
    EXPECT_EQ(chrony.getPeers().size(), 4u);
    chrony.read(true);
    EXPECT_EQ(chrony.getPeers(), (lines{"192.0.2.3", "192.0.2.4"}));
}

TEST_F(ChronyControl, ChronycExitStatusCountsAndItsAnswerIsLogged)
{
    Chrony chrony(settings_);
    chrony.configure({{"x", "", "", ""}, {"y", "", "", ""}}, {{"x", "192.0.2.66"}, {"y", "192.0.2.67"}});
    EXPECT_EQ(commands(),
              (lines{"local off", "add server 192.0.2.66 iburst", "add server 192.0.2.67 iburst", "burst 2/10"}));
    EXPECT_TRUE(
        log_.contains("chronyc add server 192.0.2.66 iburst failed with status 1: 511 Source already present\n"))
        << log_.text();
    EXPECT_TRUE(log_.contains("Failed to add servers\n"));
    EXPECT_FALSE(log_.contains("Failed to trigger burst\n"));
}

// The time limit covers the pass as a whole, not each command: once it is used up, the remaining
// commands are reported without being run.
TEST_F(ChronyControl, APassOutOfTimeStopsChronycAndSaysWhatWasNotDone)
{
    // chronyc hangs on the first server, as it would on a chronyd that
    // answers too slowly.
    root_.write(
        "/bin/chronyc",
        std::string(fake_chronyc)
            .replace(std::string(fake_chronyc).find("case"), 0, "case \"$*\" in *192.0.2.10*) sleep 30;; esac\n"),
        0755);
    settings_.passTimeMs = 1000;
    Chrony chrony(settings_);
    chrony.configure({{"a", "", "", ""}}, {{"a", "192.0.2.10"}, {"a", "192.0.2.11"}});
    EXPECT_EQ(commands(), (lines{"local off", "add server 192.0.2.10 iburst"}));
    EXPECT_TRUE(log_.contains("chronyc add server 192.0.2.10 iburst stopped: the configuration pass is out of time\n"))
        << log_.text();
    EXPECT_TRUE(log_.contains("chronyc burst 2/10 not run: the configuration pass is out of time\n"));
    // The stopped command is listed along with the two that were not run.
    EXPECT_TRUE(log_.contains("Configuration pass ran out of time after 1000 ms; not done: add server 192.0.2.10 "
                              "iburst; add server 192.0.2.11 iburst; burst 2/10\n"))
        << log_.text();

    // The next pass has its time again.
    root_.write("/bin/chronyc", fake_chronyc, 0755);
    log_.clear();
    // Without this read the pass would still be the one that ran out; read starts a new one.
    chrony.read(false);
    chrony.configure({{"a", "", "", ""}}, {{"a", "192.0.2.11"}});
    EXPECT_EQ(commands(), (lines{"local off", "add server 192.0.2.11 iburst", "burst 2/10"}));
    EXPECT_FALSE(log_.contains("out of time")) << log_.text();
}

// A chronyc that cannot be started is logged for each step, and configure still goes through the
// remaining steps.
TEST_F(ChronyControl, MissingChronycFailsEveryStep)
{
    settings_.chronyc = root_.path("/bin/nowhere");
    Chrony chrony(settings_);
    chrony.configure({}, {});
    EXPECT_TRUE(log_.contains("Failed to run chronyc local stratum 10: No such file or directory\n")) << log_.text();
    EXPECT_TRUE(log_.contains("Failed to set/clear local clock\n"));
    EXPECT_TRUE(log_.contains("Failed to trigger burst\n"));
}

TEST_F(ChronyControl, UnwritableKeyFileSkipsTheRekey)
{
    // The directory does not exist, so the write fails. The server is still added with its key id;
    // only the rekey is left out.
    settings_.keyFile = "/config/missing/chrony.keys";
    Chrony chrony(settings_);
    chrony.configure({{"a", "1", "", "key"}}, {{"a", "192.0.2.5"}});
    EXPECT_EQ(commands(), (lines{"local off", "add server 192.0.2.5 key 1 iburst", "burst 2/10"}));
    EXPECT_TRUE(log_.contains("Failed writing ntp keys to /config/missing/chrony.keys: No such file or directory\n"))
        << log_.text();
    // The key itself is never logged.
    EXPECT_FALSE(log_.contains("1 key"));
}

TEST_F(ChronyControl, KeyLinesCompareAsASet)
{
    Chrony chrony(settings_);
    root_.write("/config/chrony.keys", "1 a\n2 b\n");
    EXPECT_FALSE(chrony.isKeyLinesChanged({"2 b", "1 a"}));
    EXPECT_TRUE(chrony.isKeyLinesChanged({"1 a"}));
    EXPECT_TRUE(chrony.isKeyLinesChanged({"1 a", "2 c"}));
    unlink(root_.path("/config/chrony.keys").c_str());
    // A missing key file equals an empty list, so a board without keys causes no write.
    EXPECT_FALSE(chrony.isKeyLinesChanged({}));
    EXPECT_TRUE(chrony.isKeyLinesChanged({"1 a"}));
    // A key file that is no regular file is replaced rather than read.
    ASSERT_EQ(mkfifo(root_.path("/config/chrony.keys").c_str(), 0644), 0);
    // Opening a FIFO for reading normally waits for a writer, so a blocking open would hang here.
    // Unlike a missing file, it counts as changed even for an empty list.
    EXPECT_TRUE(chrony.isKeyLinesChanged({}));
}

// Uses literal addresses only, so the result does not depend on a name server. A literal of the
// family the stack excludes gives an empty list, not an error.
TEST_F(ChronyControl, NamesResolveForTheIpStack)
{
    Chrony chrony(settings_);
    EXPECT_EQ(chrony.resolveAddress("192.0.2.9", 0), lines{"192.0.2.9"});
    EXPECT_EQ(chrony.resolveAddress("2001:db8::9", 2), lines{"2001:db8::9"});
    EXPECT_TRUE(chrony.resolveAddress("2001:db8::9", 1).empty());
    EXPECT_TRUE(chrony.resolveAddress("192.0.2.9", 2).empty());
    const resolution r = chrony.resolveServers({{"192.0.2.1", "", "", ""}, {"::1", "", "", ""}}, 0);
    EXPECT_EQ(r, (resolution{{"192.0.2.1", "192.0.2.1"}, {"::1", "::1"}}));
}

} // namespace
