#include "kvshell/comtarget.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "comcore/com.h"
#include "comcore/console_output.h"
#include "console_fixture.h"
#include "kvshell/peer.h"
#include "systemstate/bootnotifier.h"

namespace {

using kvshell_test::ConsoleTest;

std::set<std::string> words(const std::string& text)
{
    std::set<std::string> result;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        result.insert(w);
    return result;
}

TEST_F(ConsoleTest, HelpListsTheUserCommands)
{
    const auto help = run("user", "help");
    EXPECT_EQ(help.done, 0);
    ASSERT_EQ(help.out.rfind("         - User Commands -\n\n", 0), 0u) << help.out;
    // Every user command of the table and "help"; not the system command
    // "sys-led" nor the hidden "?".
    const std::set<std::string> expected = {"help",
                                            "bye",
                                            "camera_status",
                                            "director",
                                            "defectpixelcal",
                                            "exposure",
                                            "focus",
                                            "log",
                                            "noise-reduction",
                                            "ramp",
                                            "statusbar",
                                            "video-format",
                                            "video-lfd",
                                            "white-balance",
                                            "factoryreset",
                                            "hardware",
                                            "network",
                                            "poweroff",
                                            "proddata",
                                            "reboot",
                                            "selectsw",
                                            "showlog",
                                            "software",
                                            "swupgrade",
                                            "crw",
                                            "passwd",
                                            "-",
                                            "User",
                                            "Commands",
                                            "OK"};
    EXPECT_EQ(words(help.out), expected);
    EXPECT_EQ(run("user", "?").out, help.out);
}

TEST_F(ConsoleTest, DirectorForwardsOnlyWhileTheShellIsInstalled)
{
    EXPECT_EQ(run("user", "director status"), (kvshell_test::Reply{"\nERROR\n", 1}));
    com_director_init(
        [](const cmdhandler*, const char*, int, int) {
            auto** names = static_cast<char**>(calloc(2, sizeof(char*)));
            names[0] = strdup("status");
            return names;
        },
        [](const command_arg* arg) {
            con_out(com_getco(comtarget_session(arg)), "%d %s", arg->argc, arg->argv[1]);
            return 1;
        });
    EXPECT_EQ(run("user", "director status"), (kvshell_test::Reply{"2 status\nOK\n", 0}));
    com_director_deinit();
    EXPECT_EQ(run("user", "director status").done, 1);
}

TEST_F(ConsoleTest, WelcomeNamesProductReleaseAndDate)
{
    kvshell::Peer peer(kvshell::Peer::connect_tcp("127.0.0.1", port()));
    std::string welcome;
    kvshell::PeerHandlers handlers;
    handlers.output = [&](std::string_view text) { welcome += text; };
    ASSERT_TRUE(peer.open("user", 0, handlers));
    // No version was read in this process: empty texts, and no build user,
    // so no ", " after the date.
    EXPECT_EQ(welcome, "Korvane\nRelease 0.0.0  \nSW Release Date: \nType 'help' or '?' for help.\n");
}

struct RunCase {
    const char* line;
    int result;
    const char* call; // what the fake program recorded; null: not run
};

TEST_F(ConsoleTest, RunCommandTakesWordsAndRefusesShellSyntax)
{
    fake_program("tool");
    fake_program("failing", 3);
    const std::string fifteen = "tool 2 3 4 5 6 7 8 9 10 11 12 13 14 15";
    const std::string sixteen = fifteen + " 16";
    const RunCase cases[] = {
        {"tool", 1, "tool "},
        {"  tool   a  b ", 1, "tool a b"},
        {"tool a;touch x", 0, nullptr},
        {"tool a | tool b", 0, nullptr},
        {"tool \"a\"", 0, nullptr},
        {"tool 'a'", 0, nullptr},
        {"tool $HOME", 0, nullptr},
        {"tool `id`", 0, nullptr},
        {"tool a&", 0, nullptr},
        {"tool (a)", 0, nullptr},
        {"tool a,b", 0, nullptr},
        {"tool *", 0, nullptr},
        {"tool ?", 0, nullptr},
        {"tool a\tb", 0, nullptr},
        {"tool a\nb", 0, nullptr},
        {"tool a\rb", 0, nullptr},
        {"", 0, nullptr},
        {"   ", 0, nullptr},
        {fifteen.c_str(), 1, "tool 2 3 4 5 6 7 8 9 10 11 12 13 14 15"},
        {sixteen.c_str(), 0, nullptr},
        {"failing", 0, "failing "},
        {"no-such-program-anywhere", 0, nullptr},
    };
    for (const RunCase& c : cases) {
        unlink(bin.file("calls.log").c_str());
        EXPECT_EQ(run_command(c.line), c.result) << c.line;
        const auto log = calls();
        if (c.call)
            EXPECT_EQ(log, std::vector<std::string>{c.call}) << c.line;
        else
            EXPECT_TRUE(log.empty()) << c.line;
    }
    bin.write("killed", "#!/bin/sh\nkill -9 $$\n", 0755);
    EXPECT_EQ(run_command("killed"), 0);

    EXPECT_EQ(execute(nullptr, "tool"), 1);
    EXPECT_EQ(execute(nullptr, "failing"), -1);
}

TEST_F(ConsoleTest, DestructiveCommandsNeedAnAdministratorWhoProvedThePassword)
{
    for (const char* program : {"reboot", "poweroff", "factoryreset"})
        fake_program(program);
    root.mkdir("/upgrade");
    root.write("/mnt/base/image1/version", "one\n");
    const char* const destructive[] = {
        "reboot",
        "poweroff",
        "factoryreset",
        "swupgrade http://127.0.0.1:9/pkg",
        "proddata set mb sno ABC123",
        "proddata del mb sno",
        "proddata set",
        "passwd -h \"\"",
        "passwd -h abc",
        "selectsw image1",
    };
    eeprom["production/proddata/sno"] = "KEEP01";
    struct Who {
        const char* user;
        const char* password;
        bool password_file;
    };
    const Who refused[] = {
        {"user", "secret", true}, // the right password, but no administrator
        {"admin", "wrong", true}, // an administrator's name, the wrong password
        {"admin", "", false},     // no password set: nobody is administrator
        {"root", "", false},
    };
    for (const Who& who : refused) {
        if (who.password_file) {
            set_password();
        } else {
            unlink(root.path("/config/adminpw").c_str());
        }
        for (const char* line : destructive) {
            const auto reply = run(who.user, line, {"y"}, who.password);
            EXPECT_EQ(reply.done, 1) << who.user << ": " << line;
            const bool told = reply.out.find("You are not authorized to run this command\n") != std::string::npos ||
                              reply.out == "You need administrator privileges to run selectsw.\n\nERROR\n";
            EXPECT_TRUE(told) << who.user << ": " << line << ": " << reply.out;
        }
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(eeprom["production/proddata/sno"], "KEEP01");
        EXPECT_EQ(root.exists("/config/adminpw"), who.password_file);
        if (who.password_file) {
            EXPECT_EQ(root.read("/config/adminpw"), std::string(kvshell_test::secret_hash) + "\n");
        }
        EXPECT_FALSE(root.exists("/run/main/selectsw"));
    }
    // Commands without a role still run for everyone.
    EXPECT_EQ(run("user", "software", {}, "wrong").done, 0);

    set_password();
    EXPECT_EQ(run("admin", "reboot", {"y"}), (kvshell_test::Reply{"Really reboot? [y/n] Rebooting.\n\nOK\n", 0}));
    EXPECT_EQ(calls(), std::vector<std::string>{"reboot "});
}

TEST_F(ConsoleTest, ConfirmationNeedsExactlyTheAnswer)
{
    set_password();
    for (const char* program : {"reboot", "poweroff", "factoryreset"})
        fake_program(program);
    struct Case {
        const char* line;
        const char* answer;
        const char* call;
    };
    const Case cases[] = {
        {"reboot", "y", "reboot "},
        {"reboot", "yes", nullptr},
        {"reboot", "Y", nullptr},
        {"reboot", "", nullptr},
        {"reboot", "y\r\n", "reboot "},
        {"poweroff", "y", "poweroff "},
        {"factoryreset", "y", "factoryreset "},
        {"factoryreset", "n", nullptr},
    };
    for (const Case& c : cases) {
        unlink(bin.file("calls.log").c_str());
        const auto reply = run("admin", c.line, {c.answer});
        EXPECT_EQ(reply.done, 0) << c.line << " " << c.answer;
        EXPECT_EQ(calls(), c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{})
            << c.line << " " << c.answer;
    }
    fake_program("reboot", 1);
    EXPECT_EQ(run("admin", "reboot", {"y"}),
              (kvshell_test::Reply{"Really reboot? [y/n] Rebooting.\nFailed to execute reboot!\n\nERROR\n", 1}));
}

TEST_F(ConsoleTest, PasswdStoresTheHashForTheOwnerOnly)
{
    set_password();
    const std::string hash = "$6$othersalt$abc";
    EXPECT_EQ(run("admin", "passwd -h " + hash).done, 0);
    EXPECT_EQ(root.read("/config/adminpw"), hash + "\n");
    struct stat info;
    ASSERT_EQ(stat(root.path("/config/adminpw").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    set_password();
    EXPECT_EQ(run("admin", "passwd -h \"\"").done, 0);
    EXPECT_FALSE(root.exists("/config/adminpw"));

    const auto usage = run("admin", "passwd");
    EXPECT_EQ(usage.done, 0);
    EXPECT_EQ(usage.out.rfind("Usage: passwd -h <password-hash>\n", 0), 0u);
}

TEST_F(ConsoleTest, CrashReporterMarker)
{
    const auto disable = run("user", "crw disable");
    EXPECT_EQ(disable.out, "CRW configuration has changed - a reboot is needed for change to take effect\n\nOK\n");
    EXPECT_TRUE(root.exists("/config/crw-reporting-disabled"));
    EXPECT_EQ(run("user", "crw enable").done, 0);
    EXPECT_FALSE(root.exists("/config/crw-reporting-disabled"));
    EXPECT_EQ(run("user", "crw enable").done, 0);
    EXPECT_EQ(run("user", "crw").out.rfind("Usage: crw [enable|disable]\n", 0), 0u);
}

TEST_F(ConsoleTest, SelectswListsAndSelects)
{
    root.write("/mnt/base/image1/version", "one\n");
    root.write("/mnt/base/image2/version", "two\n");
    root.write("/tmp/basedir", "image1\n");
    root.mkdir("/run/main");
    symlink("image2", root.path("/mnt/base/active").c_str());
    const auto list = run("user", "selectsw");
    EXPECT_EQ(list.done, 0);
    EXPECT_NE(list.out.find("image1   - one                                              [ACTIVE]\n"),
              std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("image2   - two                                              [SELECTED]\n"),
              std::string::npos);
    set_password();
    bootnotifier_initialize();
    EXPECT_EQ(run("admin", "selectsw image9").done, 1);
    EXPECT_EQ(run("admin", "selectsw image1").out, "The new image will take effect on the next reboot\n\nOK\n");
    EXPECT_EQ(root.read("/run/main/selectsw"), "image1\n");
    bootnotifier_finalize();
    EXPECT_EQ(run("user", "selectsw a b").done, 1);
}

TEST_F(ConsoleTest, SwupgradeFetchesOnlyFromTheWeb)
{
    set_password();
    root.mkdir("/upgrade");
    root.write("/etc/pkg", "pkg-not-from-the-web");
    for (const std::string& url : {"file://" + root.path("/etc/pkg"), std::string("ftp://127.0.0.1/pkg"),
                                   std::string("gopher://127.0.0.1/pkg"), std::string("/etc/pkg")}) {
        const auto reply = run("admin", "swupgrade " + url);
        EXPECT_EQ(reply.done, 1) << url;
        EXPECT_EQ(reply.out, "Only http and https URLs can be downloaded\n\nERROR\n") << url;
    }
    EXPECT_FALSE(root.exists("/upgrade/pkg"));
    EXPECT_FALSE(root.exists("/upgrade/pkg.tmp"));
    const auto usage = run("admin", "swupgrade");
    EXPECT_EQ(usage.done, 0);
    EXPECT_EQ(usage.out.rfind("usage: swupgrade [-t seconds] URL\n", 0), 0u);
    // Nothing listens on the discard port: the partial file goes again.
    const auto failed = run("admin", "swupgrade -t 0 http://127.0.0.1:9/pkg");
    EXPECT_EQ(failed.done, 1);
    EXPECT_NE(failed.out.find("Transfer failed: "), std::string::npos) << failed.out;
    EXPECT_FALSE(root.exists("/upgrade/pkg.tmp"));
}

} // namespace
