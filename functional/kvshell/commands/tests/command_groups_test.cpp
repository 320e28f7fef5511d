#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comcore/console_output.h"
#include "console_fixture.h"
#include "kvshell/commands.h"
#include "kvshell/peer.h"
#include "logging/log.h"
#include "testsupport/text_pattern.h"

namespace {

using kvshell_test::ConsoleTest;
using kvshell_test::Reply;

constexpr const char* sno = "production/proddata/sno";

TEST_F(ConsoleTest, ProddataChecksEachValueByItsType)
{
    set_password();
    struct Case {
        const char* group;
        const char* key;
        const char* value;
        const char* stored; // null: refused
        const char* message;
    };
    const Case cases[] = {
        {"mb", "maceth0", "00:11:22:33:44:55", "00:11:22:33:44:55", ""},
        {"mb", "maceth0", "0a:bc:de:f0:12:34", "0A:BC:DE:F0:12:34", ""},
        {"mb", "maceth0", "01:11:22:33:44:55", nullptr, "Invalid MAC address\n"},
        {"mb", "maceth0", "0b:11:22:33:44:55", nullptr, "Invalid MAC address\n"},
        {"mb", "maceth0", "00:11:22:33:44", nullptr, "Invalid MAC address\n"},
        {"mb", "maceth0", "00-11-22-33-44-55", nullptr, "Invalid MAC address\n"},
        {"mb", "sno", "ab-12.cd", "AB-12.CD", ""},
        {"mb", "sno", "abcde", nullptr, "Invalid char or length\n"},
        {"mb", "sno", "abc_def", nullptr, "Invalid char or length\n"},
        {"mb", "sno", "A23456789012345678901234567890123", nullptr, "Invalid char or length\n"},
        {"mb", "roll", "-12", "-12", ""},
        {"mb", "roll", "+7", "+7", ""},
        {"mb", "roll", "12.5", nullptr, "Invalid signed value\n"},
        {"mb", "roll", "-", nullptr, "Invalid signed value\n"},
        {"mb", "roll", "99999999999999999999", nullptr, "Invalid signed value\n"},
        {"mb", "pid", "abc", "ABC", ""},
        {"sb3", "bom", "x~y", "X~Y", ""},
        {"lc4", "cy", "5", "5", ""},
    };
    for (const Case& c : cases) {
        eeprom.clear();
        const auto reply = run("admin", std::string("proddata set ") + c.group + " " + c.key + " " + c.value);
        EXPECT_EQ(reply.out, std::string(c.message) + (c.stored ? "\nOK\n" : "\nERROR\n")) << c.value;
        const std::string device = c.group[0] == 'm' ? "production/proddata/" : "";
        if (c.stored) {
            ASSERT_EQ(eeprom.size(), 1u) << c.value;
            EXPECT_EQ(eeprom.begin()->second, c.stored);
            EXPECT_NE(eeprom.begin()->first.find(std::string("/") + c.key), std::string::npos);
        } else {
            EXPECT_TRUE(eeprom.empty()) << c.value;
        }
    }
    EXPECT_EQ(run("admin", "proddata set mb nokey 1").done, 1);
    EXPECT_EQ(run("admin", "proddata set mb sno " + std::string(256, 'A')).out, "Value string too long\n\nERROR\n");
}

TEST_F(ConsoleTest, ProddataShowCheckDeleteAndInteractiveSet)
{
    set_password();
    eeprom[sno] = "SER123";
    eeprom["sb2_production/proddata_lc/fov"] = "70";
    EXPECT_EQ(run("user", "proddata show mb"), (Reply{"mb sno=SER123\n\nOK\n", 0}));
    EXPECT_EQ(run("user", "proddata show lc2"), (Reply{"lc2 fov=70\n\nOK\n", 0}));
    const auto check = run("user", "proddata check mb");
    EXPECT_EQ(check.done, 1);
    EXPECT_NE(check.out.find("mb msno not set\n"), std::string::npos);
    EXPECT_EQ(check.out.find("mb sno not set"), std::string::npos);
    EXPECT_EQ(run("user", "proddata check xx"), (Reply{"No defined entries for specified group\n\nERROR\n", 1}));

    // Empty answers keep every value.
    const auto keep = run("admin", "proddata set mb", std::vector<std::string>(9, ""));
    EXPECT_EQ(keep.done, 0) << keep.out;
    EXPECT_NE(keep.out.find("mb sno [SER123]: "), std::string::npos);
    EXPECT_EQ(eeprom.size(), 2u);
    // One answer, trimmed; a refused one fails the walk but not the rest.
    std::vector<std::string> answers(9, "");
    answers[0] = "  NEW123  ";
    answers[2] = "01:00:00:00:00:00";
    answers[7] = "5";
    const auto some = run("admin", "proddata set mb", answers);
    EXPECT_EQ(some.done, 1);
    EXPECT_EQ(eeprom[sno], "NEW123");
    EXPECT_EQ(eeprom["production/proddata/roll"], "5");
    EXPECT_EQ(eeprom.count("production/proddata/maceth0"), 0u);

    EXPECT_EQ(run("admin", "proddata del mb sno").done, 0);
    EXPECT_EQ(eeprom.count(sno), 0u);
    EXPECT_EQ(run("admin", "proddata del mb sno").done, 1);

    const auto help = run("user", "proddata help");
    EXPECT_EQ(help.done, 0);
    EXPECT_EQ(help.out.rfind("Usage:\nproddata check [group] - Check that all keys set\n", 0), 0u);
    EXPECT_EQ(run("user", "proddata").done, 1);
    EXPECT_EQ(run("user", "proddata show a b").done, 1);
    EXPECT_EQ(run("user", "proddata frob"), (Reply{"\nERROR\n", 1}));
}

TEST_F(ConsoleTest, LogContextsAndLines)
{
    Log_globInitOnce();
    Log_getCtx("TestAlpha");
    Log_getCtx("TestBeta");
    EXPECT_EQ(run("user", "log write NoSuchContext hello"), (Reply{"Unknown log context.\n\nERROR\n", 1}));
    EXPECT_EQ(run("user", "log ctx TestAlpha debug 10"), (Reply{"Invalid debug level 10\n\nERROR\n", 1}));
    EXPECT_EQ(run("user", "log ctx TestAlpha debug 3").done, 0);
    EXPECT_EQ(Log_getDebugLevel(Log_findCtx("TestAlpha")), 3);
    EXPECT_EQ(run("user", "log ctx Test* debug 5").done, 0);
    EXPECT_EQ(Log_getDebugLevel(Log_findCtx("TestBeta")), 5);
    EXPECT_EQ(run("user", "log ctx TestBeta info off").done, 0);
    EXPECT_FALSE(Log_infoEnabled(Log_findCtx("TestBeta")));
    EXPECT_EQ(run("user", "log ctx TestNew info on").out, "Created context 'TestNew'\n\nOK\n");
    EXPECT_NE(Log_findCtx("TestNew"), nullptr);
    EXPECT_EQ(run("user", "log frob").done, 1);
    EXPECT_EQ(run("user", "log help").done, 0);

    char** names = com_loglibGeneric_complete(nullptr, "log ctx testa", 8, 13);
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[0], "TestAlpha");
    EXPECT_EQ(names[1], nullptr);
    free(names[0]);
    free(names);
    names = com_loglibGeneric_complete(nullptr, "log o", 4, 5);
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[0], "output");
    free(names[0]);
    free(names);
    Log_destroy();
}

TEST_F(ConsoleTest, LogOutputReachesTheSessionUntilItCloses)
{
    Log_globInitOnce();
    log_ctx* context = Log_getCtx("TestOutput");
    Log_enableInfo(context, true);
    {
        kvshell::Peer peer(kvshell::Peer::connect_tcp("127.0.0.1", port()));
        kvshell::PeerHandlers handlers;
        ASSERT_TRUE(peer.open("user", 0, handlers));
        ASSERT_EQ(peer.command("log output on", handlers), 0);
        // Written by this thread, not the connection's: it goes through the
        // connection's queue.
        Log_info(context, "line from elsewhere");
        std::string seen;
        kvshell::Frame frame;
        while (seen.find("line from elsewhere") == std::string::npos && peer.receive(frame))
            seen += frame.payload.substr(1);
        EXPECT_NE(seen.find("line from elsewhere"), std::string::npos);
    }
    // The session closes after the peer went; lines written meanwhile and
    // afterwards must never reach a channel that is gone.
    for (int i = 0; i < 100; ++i) {
        Log_info(context, "after the close %d", i);
        usleep(1000);
    }
    Log_destroy();
}

class ShowlogTest : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        root.write("/var/log/messages", "line one\nline two\n");
        root.write("/var/log/daemon/app.log", "caf\xc3\xa9\n");
        root.write("/var/log/binary.bin", std::string("\x00\x01\x02", 3));
        root.write("/var/log/cut", std::string(255, 'a') + "\xe2\x82");
        root.write("/etc/secret", "outside the log directory\n");
        symlink(root.path("/etc/secret").c_str(), root.path("/var/log/outside").c_str());
        symlink("../../etc/secret", root.path("/var/log/daemon/relative").c_str());
        root.mkdir("/config/logs");
    }

    // An archive in the ring, made with tar as the camera makes them.
    void archive(unsigned number, const std::string& file, const std::string& content)
    {
        testsupport::TempDir work;
        testsupport::write_file(work.file("log/" + file), content);
        const std::string target = root.path("/config/logs/log." + std::to_string(number) + ".tar.gz");
        ASSERT_EQ(system(("tar -C " + work.path() + " -czf " + target + " log").c_str()), 0);
    }
    void newest(unsigned number)
    {
        unlink(root.path("/config/logs/log.tar.gz").c_str());
        symlink(("log." + std::to_string(number) + ".tar.gz").c_str(), root.path("/config/logs/log.tar.gz").c_str());
    }
};

TEST_F(ShowlogTest, ListsOnlyTextFilesInsideTheLogDirectory)
{
    const auto list = run("user", "showlog");
    EXPECT_EQ(list.out, "\nCurrent logs:\n\ncut (257 bytes)\ndaemon/app.log (6 bytes)\nmessages (18 bytes)\n"
                        "\nArchived logs:\n\nNone available\n\nOK\n");
    EXPECT_EQ(run("user", "showlog messages"), (Reply{"\n----- messages -----\n\nline one\nline two\n\n\nOK\n", 0}));
    for (const char* name : {"outside", "daemon/relative", "../../etc/secret", "/etc/secret", "daemon/../messages",
                             "binary.bin", "missing"})
        EXPECT_EQ(run("user", std::string("showlog ") + name), (Reply{"\nERROR\n", 1})) << name;
    const auto all = run("user", "showlog *");
    EXPECT_EQ(all.done, 0);
    EXPECT_NE(all.out.find("----- daemon/app.log -----"), std::string::npos);
    EXPECT_EQ(all.out.find("outside the log directory"), std::string::npos);
    EXPECT_EQ(all.out.find("binary"), std::string::npos);
}

TEST_F(ShowlogTest, ArchivesNewestFirstAroundTheRing)
{
    archive(9, "old.log", "from nine\n");
    archive(0, "mid.log", "from zero\n");
    archive(1, "new.log", "from one\n");
    newest(1);
    const auto list = run("user", "showlog");
    EXPECT_TRUE(testsupport::search(list.out, "Archived logs:\n\n1  \\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\]\n"
                                              "2  \\[[^\\]]+\\]\n3  \\[[^\\]]+\\]\n\nOK\n$"))
        << list.out;
    EXPECT_EQ(run("user", "showlog 1"), (Reply{"\nArchive 1 logs:\n\nnew.log (9 bytes)\n\nOK\n", 0}));
    EXPECT_EQ(run("user", "showlog old.log 3"), (Reply{"\n----- old.log -----\n\nfrom nine\n\n\nOK\n", 0}));
    EXPECT_EQ(run("user", "showlog 0"), (Reply{"\nNo such archive number\n\nERROR\n", 1}));
    EXPECT_EQ(run("user", "showlog 4"), (Reply{"\nNo such archive number\n\nERROR\n", 1}));
    // Nothing is left behind in /tmp.
    EXPECT_EQ(testsupport::tree(root.path("/tmp")), std::vector<std::string>{});
}

TEST_F(ShowlogTest, ArchivedLinksDoNotLeadOut)
{
    testsupport::TempDir work;
    testsupport::write_file(work.file("log/plain.log"), "plain\n");
    symlink(root.path("/etc/secret").c_str(), work.file("log/escape.log").c_str());
    ASSERT_EQ(system(("tar -C " + work.path() + " -czf " + root.path("/config/logs/log.2.tar.gz") + " log").c_str()),
              0);
    newest(2);
    EXPECT_EQ(run("user", "showlog escape.log 1"), (Reply{"\nERROR\n", 1}));
    const auto all = run("user", "showlog * 1");
    EXPECT_EQ(all.out.find("outside the log directory"), std::string::npos);
    EXPECT_NE(all.out.find("plain\n"), std::string::npos);
}

// The listing is checked on a list made by hand.
struct Entries {
    std::vector<ifaddrs> list;
    std::vector<sockaddr_in> v4;
    Entries(int count) : list(static_cast<size_t>(count)), v4(static_cast<size_t>(count))
    {
        for (int i = 0; i < count; ++i) {
            ifaddrs& e = list[static_cast<size_t>(i)];
            e = {};
            e.ifa_name = const_cast<char*>(i % 2 ? "eth0" : "lo");
            e.ifa_flags = i % 2 ? IFF_UP | IFF_BROADCAST | IFF_RUNNING | IFF_MULTICAST : IFF_UP | IFF_LOOPBACK;
            v4[static_cast<size_t>(i)] = {};
            v4[static_cast<size_t>(i)].sin_family = AF_INET;
            v4[static_cast<size_t>(i)].sin_addr.s_addr = htonl(0x0a000001u + static_cast<unsigned>(i));
            e.ifa_addr = reinterpret_cast<sockaddr*>(&v4[static_cast<size_t>(i)]);
            e.ifa_next = i + 1 < count ? &list[static_cast<size_t>(i) + 1] : nullptr;
        }
    }
};

std::string listing(const ifaddrs* list, bool xml)
{
    std::string out;
    console_output co{};
    co.print = [](console_output* c, const char* format, va_list args) {
        char* text = nullptr;
        const int n = vasprintf(&text, format, args);
        reinterpret_cast<std::string*>(c->context)->append(text, static_cast<size_t>(n));
        free(text);
        return n;
    };
    co.context = reinterpret_cast<uintptr_t>(&out);
    network_print_interfaces(&co, list, xml);
    return out;
}

TEST(NetworkListing, InterfacesSortedWithFlagsAndAddresses)
{
    Entries three(3);
    EXPECT_EQ(listing(three.list.data(), false),
              "eth0:   flags=4163<UP BROADCAST RUNNING MULTICAST>\n        inet 10.0.0.2 \n\n"
              "lo:     flags=9<UP LOOPBACK>\n        inet 10.0.0.1 \n        inet 10.0.0.3 \n\n");
    EXPECT_EQ(listing(three.list.data(), true),
              "<IfConfigResult status=\"Ok\">\neth0:   flags=4163&lt;UP BROADCAST RUNNING MULTICAST&gt;&#xA;"
              "        inet 10.0.0.2 &#xA;&#xA;lo:     flags=9&lt;UP LOOPBACK&gt;&#xA;        inet 10.0.0.1 &#xA;"
              "        inet 10.0.0.3 &#xA;</IfConfigResult>\n</XmlDoc>\n\n");
    Entries hundred(100);
    EXPECT_EQ(listing(hundred.list.data(), false).find("Too many"), std::string::npos);
    Entries too_many(101);
    EXPECT_EQ(listing(too_many.list.data(), false), "ifconfig: Too many addresses. Max is 100\n");
    EXPECT_EQ(listing(nullptr, false), "\n");
}

TEST_F(ConsoleTest, NetworkSubcommands)
{
    EXPECT_EQ(run("user", "network").done, 1);
    EXPECT_EQ(run("user", "network ping").out, "\nERROR\n");
    EXPECT_EQ(run("user", "network frob").out, "\nERROR\n");
    const auto help = run("user", "network ?");
    EXPECT_EQ(help.done, 0);
    EXPECT_EQ(help.out.rfind("usage: network ping <hostname>", 0), 0u);
    EXPECT_EQ(run("user", "network ifstats nosuchif0"),
              (Reply{"Network interface statistics for nosuchif0:\n  No such network interface\n\nOK\n", 0}));
    const auto lo = run("user", "network ifconfig");
    EXPECT_NE(lo.out.find("lo:     flags="), std::string::npos) << lo.out;
    EXPECT_NE(lo.out.find("inet 127.0.0.1 netmask 255.0.0.0"), std::string::npos) << lo.out;
}

} // namespace
