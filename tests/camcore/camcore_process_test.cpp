// The camera process (camcore on the board simulator) in a network namespace
// of its own with eth0 on a link-local address: it comes up, tells systemd
// it is ready, pairs with the codec's stand-in, and stops in order on SIGTERM
// or SIGINT, leaving its boot-progress trail in the hwmon attribute.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/camera_root.h"
#include "testsupport/netns_fixture.h"
#include "testsupport/poll_until.h"
#include "testsupport/progrun.h"
#include "testsupport/sysroot_fixture.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* scratch1 = "/sys/class/hwmon/hwmon0/hwmon_scratch1";

// The start-up steps' numbers in order (12 is not used), the video start-up
// on the simulated board inside step 23 with the overlay's own set-up in its
// first step, then the teardown after a stop request. The console is stopped (61) before the application goes, so 61
// comes before 60.
std::vector<int> expected_trail()
{
    std::vector<int> trail;
    for (int n = 1; n <= 24; ++n)
        if (n != 12)
            trail.push_back(n);
    for (int n : {90, 112, 113, 123, 114, 115, 116, 117, 118, 119, 120, 121, 122, 91, 92, 93,
                  94, 95,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  97,  98, 99, 96})
        trail.push_back(n);
    for (int n = 25; n <= 30; ++n)
        trail.push_back(n);
    for (int n : {100, 101, 102, 61, 60})
        trail.push_back(n);
    for (int n = 62; n <= 71; ++n)
        trail.push_back(n);
    return trail;
}

std::vector<int> numbers(const std::string& text)
{
    std::vector<int> out;
    std::istringstream in(text);
    for (int n; in >> n;)
        out.push_back(n);
    return out;
}

using testsupport::NotifySocket;

// The scratch attribute as a pipe that keeps every number written to it,
// with `previous` (the last run's value) waiting for the start-up to read.
class TrailPipe {
public:
    TrailPipe(const testsupport::TempSysroot& root, const std::string& previous)
    {
        fs::remove(root.path(scratch1));
        EXPECT_EQ(mkfifo(root.path(scratch1).c_str(), 0644), 0);
        fd_ = open(root.path(scratch1).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(write(fd_, previous.data(), previous.size()), static_cast<ssize_t>(previous.size()));
    }
    ~TrailPipe() { close(fd_); }
    TrailPipe(const TrailPipe&) = delete;
    TrailPipe& operator=(const TrailPipe&) = delete;

    // Everything written so far.
    const std::string& text()
    {
        char buffer[4096];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
            text_.append(buffer, static_cast<size_t>(n));
        return text_;
    }

private:
    int fd_ = -1;
    std::string text_;
};

class CameraProcess : public testing::Test {
protected:
    void SetUp() override
    {
        KV_SKIP_WITHOUT_NETNS();
        ns_ = std::make_unique<testsupport::NetNamespace>("kvcam");
        ASSERT_TRUE(ns_->add_camera_link("02:00:5e:10:00:02"));
        // What the board has and no simulated device writes.
        ASSERT_TRUE(testsupport::seed_camera_root(root_));
    }

    std::unique_ptr<progrun::Child> start(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> argv{"ip", "netns", "exec", ns_->name(), progrun::bin("camera-sim")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<progrun::Child>(
            argv, std::vector<std::string>{"KV_SYSROOT=" + root_.root(), "NOTIFY_SOCKET=" + notify_.path()});
    }

    // Readiness comes before the pairing task and the event loop open their
    // ports and before the console serves the application; whoever connects
    // waits for what it uses.
    bool listening(unsigned short port) const
    {
        return testsupport::waitUntil([&] { return ns_->listening(port); });
    }

    progrun::Result pair_codec() const
    {
        EXPECT_TRUE(listening(13491));
        return progrun::run(
            {"ip", "netns", "exec", ns_->name(), progrun::bin("codec-pairing"), "169.254.10.2", "13491"});
    }

    // Nothing of the camera runs in the namespace any more.
    std::string left_in_namespace() const { return testsupport::shell_output("ip netns pids " + ns_->name()); }

    testsupport::TempSysroot root_;
    NotifySocket notify_;
    std::unique_ptr<testsupport::NetNamespace> ns_;
};

TEST_F(CameraProcess, ComesUpPairsReportsReadyAndStopsInOrderOnSigtermThenTheNextStartLogsItsTrail)
{
    // An upload directory of an earlier run in this boot does not stop it.
    root_.mkdir("/tmp/upload");
    auto camera = start();
    ASSERT_EQ(notify_.receive(120000), "READY=1");
    EXPECT_EQ(root_.read("/run/systemstate/system-status"), "READY\n");
    // Progress 30 is written just after the notification.
    EXPECT_TRUE(testsupport::waitUntil([&] { return root_.read(scratch1) == "30\n"; })) << root_.read(scratch1);

    const progrun::Result codec = pair_codec();
    EXPECT_EQ(codec.exit_status, 0) << codec.out << codec.err;
    EXPECT_NE(codec.out.find("paired over TLS"), std::string::npos) << codec.out;

    kill(camera->pid(), SIGTERM);
    const progrun::Result first = camera->wait();
    EXPECT_EQ(first.exit_status, 0) << first.err;
    EXPECT_NE(first.err.find("KorvaneMain I: Event loop starting"), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("Event loop terminated"), std::string::npos) << first.err;
    EXPECT_EQ(root_.read(scratch1), "71\n");
    EXPECT_EQ(root_.read("/run/systemstate/system-status"), "REBOOT\n");
    EXPECT_EQ(left_in_namespace(), "");
    // No temporary file left: the tracing marker is gone and the upload
    // directory is as empty as it was.
    EXPECT_FALSE(root_.exists("/config/sysconfig/do_tracing"));
    EXPECT_TRUE(fs::is_empty(root_.path("/tmp/upload")));
    std::vector<std::string> in_tmp;
    for (const auto& entry : fs::directory_iterator(root_.path("/tmp")))
        in_tmp.push_back(entry.path().filename());
    EXPECT_EQ(in_tmp, std::vector<std::string>{"upload"});

    // The next start finds the register as the last run left it. The
    // attribute becomes a pipe that keeps every number written to it, with
    // the last run's value waiting to be read by the start-up.
    TrailPipe trail(root_, root_.read(scratch1));
    auto second = start();
    ASSERT_EQ(notify_.receive(120000), "READY=1");
    // The signal goes once start-up has written its last number, so that the
    // trail has one order.
    EXPECT_TRUE(testsupport::waitUntil([&] { return trail.text().find("\n30\n") != std::string::npos; }))
        << trail.text();
    kill(second->pid(), SIGINT);
    const progrun::Result again = second->wait();
    EXPECT_EQ(again.exit_status, 0) << again.err;
    EXPECT_NE(again.err.find("Boot status: Hwmon register scratch1: 71"), std::string::npos) << again.err;
    EXPECT_EQ(numbers(trail.text()), expected_trail()) << trail.text();
    EXPECT_EQ(left_in_namespace(), "");
}

TEST_F(CameraProcess, PairingThatDeliversNoContextEndsStartUpWithAClearLineAndAFailure)
{
    // The camera's key cannot be read nor a new one stored in its place, so
    // pairing has no identity to give the codec link.
    root_.mkdir("/config/peripheral/key.pem");
    root_.write("/config/peripheral/key.pem/held", "");
    auto camera = start({"--pairing-wait", "60"});
    // A camera that came up regardless must fail the test, not hang it.
    if (!testsupport::waitUntil([&] { return camera->exited(); }))
        kill(camera->pid(), SIGKILL);
    const progrun::Result result = camera->wait();
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_NE(result.err.find("Pairing delivered no TLS context for the codec link: stopping"), std::string::npos)
        << result.err;
    EXPECT_EQ(root_.read(scratch1), "71\n");
    EXPECT_EQ(notify_.receive(0), "");
}

// The remote console of the running camera, reached with the operator's
// client from inside the camera's namespace.
TEST_F(CameraProcess, ConsoleAnswersWhatTheBoardHoldsAndEndsWithTheCamera)
{
    auto camera = start();
    ASSERT_EQ(notify_.receive(120000), "READY=1");
    // The console listens before readiness; its director commands reach the
    // application, which the event loop builds after it, when the codec
    // link's port opens.
    ASSERT_TRUE(listening(4217));
    ASSERT_TRUE(listening(13496));
    const auto console = [&](const std::string& user, const std::string& command) {
        return progrun::run(
            {"ip", "netns", "exec", ns_->name(), progrun::bin("kvshell-client"), "--user", user, "--", command});
    };
    const progrun::Result proddata = console("user", "proddata show mb");
    EXPECT_EQ(proddata.exit_status, 0) << proddata.err;
    EXPECT_EQ(proddata.out, "mb sno=KV2301A0042-1\nmb msno=KV2301A0042\nmb pid=0x5005\nmb vid=0x2BD9\n\nOK\n");
    const progrun::Result software = console("user", "software");
    EXPECT_EQ(software.exit_status, 0);
    EXPECT_EQ(software.out.rfind("SW: jnc1.0.0.1", 0), 0u) << software.out;
    // Without a console password nobody may reboot the camera.
    const progrun::Result reboot = console("admin", "reboot");
    EXPECT_EQ(reboot.exit_status, 1);
    EXPECT_EQ(reboot.out, "You are not authorized to run this command\n\nERROR\n");
    // The director command runs on the camera's event loop and answers from
    // the control panel; the director is created stopped.
    const progrun::Result director = console("user", "director status");
    EXPECT_EQ(director.exit_status, 0) << director.out;
    EXPECT_EQ(director.out.rfind("Tracking: false\nStandby: false\nSelfview: false\nInCall: false\n", 0), 0u)
        << director.out;
    EXPECT_EQ(director.out.substr(director.out.size() - 4), "\nOK\n");
    const progrun::Result help = console("user", "director help");
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.out, " -- Director commands --\n"
                        "start      : start director\n"
                        "background : run director in background mode\n"
                        "diagnostics : show diagnostics on screen\n"
                        "rois       : show regions of interest on screen\n"
                        "stop       : stop director\n"
                        "status     : show director status\n"
                        "lens       : select lens - choose one of w, c, l, r, auto\n"
                        "crop       : Set crop manually. Arguments: <pipeline> <lens> <x> <y> <w> (<r>).\n"
                        "roi        : Set roi manually. Arguments: <tl_a> <tl_e> <br_a> <br_e> <d>).\n"
                        "calibration : show calibration points on screen\n"
                        "motion     : visualize motion - [show/hide]\n"
                        "mute       : mute audio - choose on/off, if on director will not receive any audio\n"
                        "record-audio : record raw audio [<mic>] [<duration-sec>] to /tmp\n"
                        "config     : config <type> <value>. Use config reset to revert changes. Use config eeprom to "
                        "load from eeprom. No arguments prints config.\n"
                        "sensors    : switch all sensors on/off\n"
                        "standby    : set standby mode on/off\n"
                        "selfview   : set selfview on/off\n"
                        "panorama-estimate : estimate panorama <distance>\n"
                        "panorama   : panorama mode [on|off]\n"
                        "call-end   : Simulate hanging up call\n"
                        "\nOK\n");
    const progrun::Result unknown = console("user", "director foo");
    EXPECT_EQ(unknown.exit_status, 1);
    EXPECT_EQ(unknown.out, "Command not recognized: foo\n\nERROR\n");

    // A connection left open does not hold up the stop.
    progrun::Child idle({"ip", "netns", "exec", ns_->name(), progrun::bin("kvshell-client"), "--user", "user"});
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return idle.output().find("Type 'help' or '?' for help.") != std::string::npos;
    })) << idle.output();
    kill(camera->pid(), SIGTERM);
    const progrun::Result stopped = camera->wait();
    EXPECT_EQ(stopped.exit_status, 0) << stopped.err;
    EXPECT_EQ(root_.read(scratch1), "71\n");
    const progrun::Result client = idle.wait();
    EXPECT_NE(client.out.find("Type 'help' or '?' for help."), std::string::npos) << client.out;
    EXPECT_EQ(left_in_namespace(), "");
}

// With a console password set, a connection that answers the prompt wrong,
// or not at all, still opens but changes nothing on the running camera: the
// director's lens configuration and its file stay as they were until the
// password is given.
TEST_F(CameraProcess, ConsoleWithoutTheProvedPasswordOnlyShows)
{
    // The password is "console-test".
    root_.write("/config/adminpw",
                "$6$kvstops$Vh1ls0akWz7qx0FK7euh4ayJSn0wNl3fas/o/ByAC7926lt0pyDvpgG2MKVNEKyodKCRq0xqJW6YAzOFj57zI.\n");
    const testsupport::TempDir secrets;
    const std::string right = secrets.write("right", "console-test\n");
    const std::string wrong = secrets.write("wrong", "guess\n");
    const std::string none = secrets.write("none", "");
    auto camera = start();
    ASSERT_EQ(notify_.receive(120000), "READY=1");
    ASSERT_TRUE(listening(4217));
    ASSERT_TRUE(listening(13496));
    const auto console = [&](const std::string& password_file, const std::string& command) {
        return progrun::run({"ip", "netns", "exec", ns_->name(), progrun::bin("kvshell-client"), "--user", "admin",
                             "--password-file", password_file, "--", command});
    };
    const char* const saved = "/config/sysconfig/director";
    const std::string config = console(right, "director config").out;
    ASSERT_EQ(config.rfind("Current config: \nW: az: ", 0), 0u) << config;
    ASSERT_EQ(config.find("W: az: 7.00,"), std::string::npos) << config;
    const bool saved_before = root_.exists(saved);
    ASSERT_NE(console(right, "video-lfd").out.find("lfd debug level is 0\n"), std::string::npos);

    for (const std::string& answer : {wrong, none}) {
        SCOPED_TRACE(answer);
        for (const char* line : {"director config W-azimuth 7", "exposure manual 0 5 10", "video-lfd debug_level 3"}) {
            const progrun::Result refused = console(answer, line);
            EXPECT_EQ(refused.exit_status, 1) << line;
            EXPECT_EQ(refused.out, "You are not authorized to run this command\n\nERROR\n") << line;
        }
        // What only shows still answers.
        const progrun::Result shown = console(answer, "director config");
        EXPECT_EQ(shown.exit_status, 0);
        EXPECT_EQ(shown.out, config);
        const std::string lfd = console(answer, "video-lfd").out;
        EXPECT_NE(lfd.find("lfd debug level is 0\n"), std::string::npos) << lfd;
        EXPECT_EQ(root_.exists(saved), saved_before);
    }

    const progrun::Result taken = console(right, "director config W-azimuth 7");
    EXPECT_EQ(taken.exit_status, 0) << taken.out;
    EXPECT_NE(taken.out.find("W: az: 7.00,"), std::string::npos) << taken.out;
    ASSERT_TRUE(root_.exists(saved));
    EXPECT_NE(root_.read(saved).find("W-azimuth 7.000000\n"), std::string::npos) << root_.read(saved);

    kill(camera->pid(), SIGTERM);
    const progrun::Result stopped = camera->wait();
    EXPECT_EQ(stopped.exit_status, 0) << stopped.err;
}

// Every console command that would run for minutes, on its connection's
// task, stops at its next step when the camera stops: the camera ends in
// order with its whole trail.
TEST_F(CameraProcess, StopsInOrderWhileAConsoleCommandRuns)
{
    // A dump to a file of one's choice is the administrator's, who proves the
    // console password (here "console-test").
    root_.write("/config/adminpw",
                "$6$kvstops$Vh1ls0akWz7qx0FK7euh4ayJSn0wNl3fas/o/ByAC7926lt0pyDvpgG2MKVNEKyodKCRq0xqJW6YAzOFj57zI.\n");
    const testsupport::TempDir secrets;
    const std::string password = secrets.write("password", "console-test\n");
    const auto client = [&](const std::string& command) {
        return std::vector<std::string>{"ip",
                                        "netns",
                                        "exec",
                                        ns_->name(),
                                        progrun::bin("kvshell-client"),
                                        "--user",
                                        "admin",
                                        "--password-file",
                                        password,
                                        "--",
                                        command};
    };
    struct Case {
        const char* command;
        // Made by the command once it runs; the calibrations make none, and
        // show instead by the focuser they pause.
        const char* output_file;
        // What the command says last, before the console goes.
        const char* last_words;
    };
    const char* const stopped_line = "Stopped: the camera is shutting down\n";
    const Case cases[] = {
        {"exposure dump 100000000", "/tmp/exposure.dat", stopped_line},
        {"focus sweep sum far 100000 3", "/tmp/sweep.dat", "Result will be written to /tmp/sweep.dat\n"},
        {"white-balance rgb-dump 1 /tmp/rgb.dat 3600", "/tmp/rgb.dat", stopped_line},
        {"focus offset", nullptr, stopped_line},
        {"focus offset timing", nullptr, stopped_line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TrailPipe trail(root_, "71\n");
        auto camera = start();
        ASSERT_EQ(notify_.receive(120000), "READY=1");
        ASSERT_TRUE(listening(4217));
        const auto focus_mode = [&](const char* line) { return progrun::run(client(line)).out; };
        if (!c.output_file) {
            ASSERT_EQ(focus_mode("focus mode auto"), "Current focus mode is Auto\n\nOK\n");
        }
        progrun::Child console(client(c.command));
        if (c.output_file) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return root_.exists(c.output_file); }));
        } else {
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return focus_mode("focus mode").find("Current focus mode is Manual\n") == 0; }));
        }
        ASSERT_NE(trail.text().find("\n30\n"), std::string::npos) << trail.text();
        kill(camera->pid(), SIGTERM);
        const progrun::Result stopped = camera->wait();
        EXPECT_EQ(stopped.exit_status, 0) << stopped.err;
        EXPECT_EQ(stopped.err.find("Aborting"), std::string::npos) << stopped.err;
        EXPECT_EQ(stopped.err.find("ERROR: AddressSanitizer"), std::string::npos) << stopped.err;
        EXPECT_EQ(numbers(trail.text()), expected_trail()) << trail.text();
        const progrun::Result answer = console.wait();
        EXPECT_NE(answer.exit_status, 0) << answer.out;
        EXPECT_NE(answer.out.find(c.last_words), std::string::npos) << answer.out;
        EXPECT_EQ(left_in_namespace(), "");
        if (c.output_file)
            fs::remove(root_.path(c.output_file));
    }
}

} // namespace
