// The whole camera under faults, each run in a network namespace of its own:
// the camera process (camcore on the board simulator) playing a scenario,
// the face-detection and speaker-tracking stand-ins on the same clock,
// metricsd, and the codec's stand-in driving the codec link over TLS. A
// service dies and comes back, the codec drops and a new one connects,
// metricsd restarts, the calibration file is corrupt or linked to a device,
// the camera is told to stop in the middle of a meeting, eth0 moves to a
// routed network. What is checked is what an operator sees: the codec's
// timeline, the camera's event log, its boot-progress register, and what is
// left on the machine afterwards.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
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

using Clock = std::chrono::steady_clock;

constexpr const char* camera_ip = "169.254.10.2";
constexpr const char* scratch1 = "/sys/class/hwmon/hwmon0/hwmon_scratch1";

std::string whole_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> lines_of(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

size_t count(const std::vector<std::string>& lines, const std::string& text, size_t from = 0)
{
    size_t n = 0;
    for (size_t i = from; i < lines.size(); ++i)
        n += lines[i].find(text) != std::string::npos;
    return n;
}

// The first line at or after `from` that holds every text, or -1.
long find_line(const std::vector<std::string>& lines, const std::vector<std::string>& texts, size_t from = 0)
{
    for (size_t i = from; i < lines.size(); ++i) {
        bool all = true;
        for (const std::string& text : texts)
            all = all && lines[i].find(text) != std::string::npos;
        if (all)
            return static_cast<long>(i);
    }
    return -1;
}

// What lies directly in the shared scratch directories, to see that a run
// leaves nothing there.
std::vector<std::string> shared_entries()
{
    std::vector<std::string> names;
    for (const char* dir : {"/tmp", "/dev/shm", "/var/tmp", "/run"}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec))
            names.push_back(entry.path().string());
    }
    return names;
}

// One process of the run, its standard error in a log of the run directory.
struct Member {
    std::string name;
    std::string log;
    std::unique_ptr<progrun::Child> child;
};

class WholeCameraRun : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string reason = testsupport::NetNamespace::unavailable_reason();
        ASSERT_TRUE(reason.empty()) << reason;
        ns_ = std::make_unique<testsupport::NetNamespace>("kvfault");
        ASSERT_TRUE(ns_->add_camera_link("02:00:5e:10:00:02"));
        ASSERT_TRUE(testsupport::seed_camera_root(root_));
    }

    void TearDown() override
    {
        // Whatever a failed case left running goes, last started first.
        for (auto it = members_.rbegin(); it != members_.rend(); ++it)
            if (it->child) {
                kill(it->child->pid(), SIGKILL);
                it->child->wait();
            }
    }

    std::string scenario(const std::string& file) const { return std::string(KV_SCENARIO_DIR) + "/" + file; }

    // A program started inside the camera's namespace.
    Member& start(const std::string& name, const std::vector<std::string>& argv)
    {
        Member m;
        m.name = name;
        m.log = run_dir_.file(name + "-" + std::to_string(members_.size()) + ".log");
        std::string command = "exec ip netns exec " + ns_->name();
        for (const std::string& a : argv)
            command += " '" + a + "'";
        command += " 2>'" + m.log + "'";
        m.child = std::make_unique<progrun::Child>(std::vector<std::string>{"sh", "-c", command},
                                                   std::vector<std::string>{"KV_SYSROOT=" + root_.root()});
        members_.push_back(std::move(m));
        return members_.back();
    }

    // The camera plays `file` from `from` seconds; the scenario's clock
    // starts with it.
    void start_camera(const std::string& file, int from)
    {
        scenario_ = scenario(file);
        scenario_start_ = from;
        scenario_zero_ = Clock::now();
        camera_ =
            &start("camcore", {progrun::bin("camera-sim"), "--scenario", scenario_, "--start", std::to_string(from)});
    }
    // The scenario's second now, for a stand-in that joins late.
    int scenario_now() const
    {
        return scenario_start_ +
               static_cast<int>(
                   std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - scenario_zero_).count());
    }
    Member& start_detector() { return start_peer("facedetect-sim"); }
    Member& start_tracker() { return start_peer("voicefollow-sim"); }
    Member& start_peer(const std::string& program)
    {
        return start(program, {progrun::bin(program), "--scenario", scenario_, "--start",
                               std::to_string(scenario_now()), "--seed", "1"});
    }
    Member& start_metricsd()
    {
        Member& m = start("metricsd", {progrun::bin("metricsd")});
        EXPECT_TRUE(until([&] { return count(lines_of(m.log), "Event loop starting") == 1; })) << whole_file(m.log);
        return m;
    }
    // The codec's stand-in: pairs, then drives the codec link with `script`
    // and writes its timeline.
    Member& start_codec(const std::string& script)
    {
        const std::string name = "codec" + std::to_string(++codecs_);
        const std::string script_file = run_dir_.write(name + ".script", script);
        timeline_ = run_dir_.file(name + ".timeline");
        testsupport::write_file(timeline_, "");
        // The camera is ready before its pairing task listens; the stand-in
        // tries the pairing port once.
        EXPECT_TRUE(until([&] { return ns_->listening(13491); })) << camera_text();
        return start(name, {progrun::bin("codec-pairing"), "--connect", "--script", script_file, "--timeline",
                            timeline_, camera_ip, "13491"});
    }

    // Waits for a condition of files the run writes. The bound only ends a
    // run that would otherwise hang; it is no judgement of speed.
    bool until(const std::function<bool()>& done, int seconds = 120)
    {
        return testsupport::waitUntil(done, std::chrono::seconds(seconds));
    }
    bool ready()
    {
        return until([&] {
            return whole_file(root_.path("/run/systemstate/system-status")) == "READY" ||
                   whole_file(root_.path("/run/systemstate/system-status")) == "READY\n";
        });
    }

    std::vector<std::string> camera_log() const { return lines_of(camera_->log); }
    std::vector<std::string> timeline() const { return lines_of(timeline_); }
    std::string camera_text() const { return whole_file(camera_->log); }
    std::string timeline_text() const { return whole_file(timeline_); }
    bool camera_logged(const std::string& text, size_t times = 1)
    {
        return until([&] { return count(camera_log(), text) >= times; });
    }
    // A line of the codec's timeline after line `from` with all the texts.
    bool codec_saw(const std::vector<std::string>& texts, size_t from = 0, int seconds = 120)
    {
        return until([&] { return find_line(timeline(), texts, from) >= 0; }, seconds);
    }

    int progress() const { return std::atoi(whole_file(root_.path(scratch1)).c_str()); }

    // Stops a member by SIGTERM, its own clean path, and reaps it.
    progrun::Result stop(Member& m, int signal = SIGTERM)
    {
        const pid_t pid = m.child->pid();
        kill(pid, signal);
        // A program that ignores the signal fails the case instead of
        // hanging it; the bound is no judgement of speed.
        std::future<progrun::Result> ended = std::async(std::launch::async, [&m] { return m.child->wait(); });
        if (ended.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << m.name << " did not end on signal " << signal;
            kill(pid, SIGKILL);
        }
        progrun::Result r = ended.get();
        m.child.reset();
        return r;
    }
    // Stops everything still running, last started first; the camera's
    // result is kept.
    void stop_all()
    {
        for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
            if (!it->child)
                continue;
            const progrun::Result r = stop(*it);
            // metricsd ends by SIGTERM's default action, its orderly stop.
            if (&*it == camera_) {
                camera_result_ = r;
            } else if (it->name != "metricsd") {
                EXPECT_EQ(r.exit_status, 0) << it->name << " " << whole_file(it->log);
            }
        }
    }
    // Nothing of the run is left: no process in its namespace, none of the
    // stand-ins' sockets, no new file in the shared scratch directories.
    void expect_nothing_left(const std::vector<std::string>& before)
    {
        EXPECT_EQ(testsupport::shell_output("ip netns pids " + ns_->name()), "");
        for (const char* socket : {"/run/facedetect", "/run/voicefollow"})
            EXPECT_FALSE(root_.exists(socket)) << socket;
        std::vector<std::string> now = shared_entries();
        for (const std::string& entry : now) {
            const bool was = std::find(before.begin(), before.end(), entry) != before.end();
            // The machine is shared with other tests and builds, so only
            // what bears the name of a program or service of the run counts.
            const std::string name = fs::path(entry).filename().string();
            bool ours = false;
            for (const char* word : {"camcore", "velka", "facedetect", "voicefollow", "metrics", "codec", "kvshell",
                                     "upload", "pairing", "install", "director"})
                ours = ours || name.find(word) != std::string::npos;
            if (!was && ours)
                ADD_FAILURE() << "left behind: " << entry;
        }
    }

    testsupport::TempSysroot root_;
    testsupport::TempDir run_dir_;
    std::unique_ptr<testsupport::NetNamespace> ns_;
    std::deque<Member> members_; // references stay valid as it grows
    Member* camera_ = nullptr;
    progrun::Result camera_result_;
    std::string scenario_;
    int scenario_start_ = 0;
    Clock::time_point scenario_zero_;
    std::string timeline_;
    int codecs_ = 0;
};

// The codec's script: track, and ask for the board's health now and then.
std::string tracking_script(int seconds)
{
    std::string script = "start_tracking\n";
    for (int i = 0; i < seconds / 2; ++i)
        script += "request_platform_metrics\nwait 2\n";
    return script;
}

class FaceDetectionServiceRestart : public WholeCameraRun {};

// The face-detection service dies while the presenter talks and comes back:
// its detections reach the director again, and the framing follows the
// presenter across the room.
TEST_F(FaceDetectionServiceRestart, DetectionsReachTheDirectorAgainAndFramingsFollow)
{
    start_camera("walking_presenter.scn", 14);
    Member* detector = &start_detector();
    start_tracker();
    ASSERT_TRUE(ready()) << camera_text();
    start_codec(tracking_script(120));
    ASSERT_TRUE(codec_saw({" metadata ", "visible=true"})) << timeline_text();

    // No orderly stop: the service is killed.
    stop(*detector, SIGKILL);
    ASSERT_TRUE(camera_logged("KorvaneDetectorClient I: Disconnected")) << camera_text();
    detector = &start_detector();
    ASSERT_TRUE(camera_logged("KorvaneDetectorClient I: Subscribing", 2)) << camera_text();
    const size_t back = timeline().size();
    EXPECT_TRUE(codec_saw({" metadata ", "visible=true"}, back)) << timeline_text();
    EXPECT_TRUE(codec_saw({" framing main lens="}, back)) << timeline_text();
    EXPECT_TRUE(until([&] { return count(lines_of(detector->log), "facedetect: subscribed") == 1; }))
        << whole_file(detector->log);

    const std::vector<std::string> before = shared_entries();
    stop_all();
    EXPECT_EQ(camera_result_.exit_status, 0) << camera_text();
    EXPECT_EQ(progress(), 71);
    expect_nothing_left(before);
}

class CodecReconnect : public WholeCameraRun {};

// The codec drops off the network mid-meeting (its process is killed, so the
// link ends without a word) and pairs and connects again: the new session is
// subscribed and hears framings and the people in the room.
TEST_F(CodecReconnect, ANewSessionIsSubscribedAndReceivesFramings)
{
    start_camera("six_seat_table.scn", 52);
    start_detector();
    start_tracker();
    ASSERT_TRUE(ready()) << camera_text();
    Member& first = start_codec(tracking_script(120));
    ASSERT_TRUE(codec_saw({" update subscribed Korvane"})) << timeline_text();
    ASSERT_TRUE(codec_saw({" metadata ", "visible=true"})) << timeline_text();
    const std::string first_timeline = timeline_;

    stop(first, SIGKILL);
    ASSERT_TRUE(camera_logged("KorvaneControlPanel::pairingDown")) << camera_text();
    start_codec(tracking_script(120));
    for (const char* seen : {" link up control=true update=true", " update subscribed Korvane", " status standby=false",
                             " framing main lens=", " physical_address main "})
        EXPECT_TRUE(codec_saw({seen})) << seen << "\n" << timeline_text();
    EXPECT_TRUE(codec_saw({" metadata ", "visible=true"})) << timeline_text();
    // A framing the director makes for this session, not only the one
    // reported when it subscribed.
    EXPECT_TRUE(until([&] { return count(timeline(), " framing main lens=") >= 3; })) << timeline_text();
    EXPECT_EQ(count(lines_of(first_timeline), " link up "), 1u);

    stop_all();
    EXPECT_EQ(camera_result_.exit_status, 0) << camera_text();
    EXPECT_EQ(progress(), 71);
}

class MetricsdRestart : public WholeCameraRun {};

// metricsd stops and starts again: the camera subscribes to the new daemon,
// whose readings of the board then reach the codec. The daemon reads the
// board once a minute, so this run lasts that long.
TEST_F(MetricsdRestart, PlatformMetricsReachTheCodecAgain)
{
    start_camera("six_seat_table.scn", 20);
    start_detector();
    start_tracker();
    ASSERT_TRUE(ready()) << camera_text();
    Member* metricsd = &start_metricsd();
    start_codec(tracking_script(200));
    ASSERT_TRUE(until([&] { return count(lines_of(metricsd->log), "PlatformMetricsServer: client subscribed") == 1; }))
        << camera_text();
    // Before the daemon's first reading the camera answers with nothing
    // measured.
    ASSERT_TRUE(codec_saw({" platform_metrics ", " uptime=0 "})) << timeline_text();

    stop(*metricsd);
    ASSERT_TRUE(camera_logged("KorvanePlatformMetricsClient I: Disconnected")) << camera_text();
    metricsd = &start_metricsd();
    ASSERT_TRUE(until([&] { return count(lines_of(metricsd->log), "PlatformMetricsServer: client subscribed") == 1; }))
        << camera_text();
    const size_t back = timeline().size();
    // A reading of the new daemon: the machine's uptime is never 0 s.
    EXPECT_TRUE(until(
        [&] {
            const std::vector<std::string> lines = timeline();
            for (size_t i = back; i < lines.size(); ++i)
                if (lines[i].find(" platform_metrics ") != std::string::npos &&
                    lines[i].find(" uptime=0 ") == std::string::npos)
                    return true;
            return false;
        },
        150))
        << timeline_text();
    EXPECT_TRUE(codec_saw({" metadata ", "visible=true"}, back)) << timeline_text();

    stop_all();
    EXPECT_EQ(camera_result_.exit_status, 0) << camera_text();
    EXPECT_EQ(progress(), 71);
}

class CorruptCalibration : public WholeCameraRun {};

// A director calibration file that holds nothing usable: the camera starts on
// the default calibration and says so, serves the codec, and leaves the file
// as it found it.
TEST_F(CorruptCalibration, CameraStartsOnDefaultsAndLeavesTheFileAlone)
{
    const std::string corrupt = std::string("W-azimuth\n\x01\x02\xff garbage\nR-roll nan\nC-focal-length -3\n") +
                                std::string(300, 'x') + "\n" + std::string("L-hfov \0 12\n", 12);
    root_.write("/config/sysconfig/director", corrupt);
    start_camera("one_person.scn", 10);
    start_detector();
    start_tracker();
    ASSERT_TRUE(ready()) << camera_text();
    start_codec(tracking_script(60));
    EXPECT_TRUE(codec_saw({" metadata ", "visible=true"})) << timeline_text();
    EXPECT_TRUE(codec_saw({" framing main lens="})) << timeline_text();

    const std::vector<std::string> log = camera_log();
    EXPECT_EQ(count(log, "KorvaneMain W: Lens calibration file holds no usable value"), 1u) << camera_text();
    EXPECT_EQ(count(log, "KorvaneMain I: Using default lens configuration"), 1u) << camera_text();
    EXPECT_EQ(count(log, "Using lens calibration from file"), 0u) << camera_text();
    EXPECT_GE(count(log, "Config: ignoring line"), 4u) << camera_text();

    stop_all();
    EXPECT_EQ(camera_result_.exit_status, 0) << camera_text();
    EXPECT_EQ(progress(), 71);
    EXPECT_EQ(root_.read("/config/sysconfig/director"), corrupt);
}

class DeviceCalibration : public WholeCameraRun {
protected:
    // Runs a meeting on what the case planted in the settings: the camera
    // logs each of `refusals`, starts on the default lens configuration,
    // serves the codec and still stops on one SIGTERM.
    void expect_refused_and_served(const std::vector<std::string>& refusals)
    {
        start_camera("one_person.scn", 10);
        start_detector();
        start_tracker();
        ASSERT_TRUE(ready()) << camera_text();
        start_codec(tracking_script(60));
        EXPECT_TRUE(codec_saw({" framing main lens="})) << timeline_text();

        const std::vector<std::string> log = camera_log();
        for (const std::string& refusal : refusals)
            EXPECT_GE(count(log, refusal), 1u) << refusal << "\n" << camera_text();
        EXPECT_EQ(count(log, "KorvaneMain I: Using default lens configuration"), 1u) << camera_text();

        stop_all();
        EXPECT_EQ(camera_result_.exit_status, 0) << camera_text();
        EXPECT_EQ(progress(), 71);
    }
};

// Anyone who may write the camera's storage can link the director
// calibration file to /dev/zero: the camera refuses it, starts on the
// defaults, serves the codec and still stops on SIGTERM.
TEST_F(DeviceCalibration, LinkToADeviceIsRefusedAndTheCameraServesAndStops)
{
    std::filesystem::create_directories(root_.path("/config/sysconfig"));
    std::filesystem::create_symlink("/dev/zero", root_.path("/config/sysconfig/director"));
    expect_refused_and_served({"Refusing /config/sysconfig/director: not a regular file"});
}

// A FIFO planted at the focus offsets held the start-up and then the stop;
// a link from the calibration file to a kernel file (/proc/kmsg blocks and
// consumes the kernel log) was read as one. Both are refused.
TEST_F(DeviceCalibration, AFifoAndAKernelFileInTheSettingsAreRefused)
{
    std::filesystem::create_directories(root_.path("/config/sysconfig"));
    ASSERT_EQ(mkfifo(root_.path("/config/sysconfig/focusoffset").c_str(), 0644), 0);
    std::filesystem::create_symlink("/proc/self/status", root_.path("/config/sysconfig/director"));
    expect_refused_and_served({"Refusing /config/sysconfig/focusoffset: not a regular file",
                               "Refusing /config/sysconfig/director: not a file on storage"});
}

class StopMidScenario : public WholeCameraRun {};

// SIGTERM while the meeting runs and the codec watches: the camera stops by
// its orderly path with status 0 and leaves progress 71, the codec hears the
// link go down, and once the others have stopped nothing of the run is left.
TEST_F(StopMidScenario, OrderlyStopWithNothingLeft)
{
    const std::vector<std::string> before = shared_entries();
    start_camera("six_seat_table.scn", 52);
    start_detector();
    start_tracker();
    ASSERT_TRUE(ready()) << camera_text();
    start_metricsd();
    Member& codec = start_codec(tracking_script(120));
    ASSERT_TRUE(codec_saw({" metadata ", "visible=true"})) << timeline_text();
    ASSERT_TRUE(codec_saw({" framing main lens="})) << timeline_text();

    const progrun::Result camera = stop(*camera_);
    EXPECT_EQ(camera.exit_status, 0) << camera_text();
    EXPECT_EQ(camera.signal, 0);
    EXPECT_EQ(progress(), 71) << camera_text();
    const std::vector<std::string> log = camera_log();
    const long terminated = find_line(log, {"KorvaneMain I: Event loop terminated"});
    EXPECT_GE(terminated, 0) << camera_text();
    EXPECT_GE(find_line(log, {"Director I: Audio tracking offset written to file"}, terminated), 0) << camera_text();
    EXPECT_TRUE(codec_saw({" link down "})) << timeline_text();
    EXPECT_EQ(whole_file(root_.path("/run/systemstate/system-status")).rfind("REBOOT", 0), 0u);
    // What the camera saves on its way out is whole, and no half-written
    // file of a replacement is left beside the settings.
    EXPECT_EQ(root_.read("/config/sysconfig/audiotracking"), "azimuth 0.000000\nelevation 0.000000\n");
    for (const std::string& name : testsupport::tree(root_.path("/config/sysconfig")))
        EXPECT_EQ(name.find('.'), std::string::npos) << "a replacement's temporary file: " << name;

    // The codec's stand-in stops at SIGTERM on its own clean path too.
    EXPECT_EQ(stop(codec).exit_status, 0) << whole_file(codec.log);
    stop_all();
    expect_nothing_left(before);
}

// A codec's discovery probe, from a socket of its own so that the answers
// to one probe can be told from those to another. Multicast loop-back is
// off: the probe reaches the camera only once, over the link from eth0's
// peer, as a codec's would, and not a second time straight from this host.
class NodProber {
public:
    NodProber() : fd_(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        const int loop = 0;
        if (fd_ >= 0 && setsockopt(fd_, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~NodProber()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    NodProber(const NodProber&) = delete;
    NodProber& operator=(const NodProber&) = delete;

    // "NOD" and opcode 1 to all nodes of eth0's link, UDP 13491.
    bool probe() const
    {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(13491);
        inet_pton(AF_INET6, "ff02::1", &to.sin6_addr);
        to.sin6_scope_id = if_nametoindex("eth0");
        return to.sin6_scope_id != 0 &&
               sendto(fd_, "NOD\x01", 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 4;
    }
    // The next datagram that reaches this socket; empty when none came in
    // `limit_ms`, a bound that only ends a run that would otherwise hang.
    std::string answer(int limit_ms = 60000) const
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, limit_ms) != 1)
            return {};
        char buffer[1500];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

private:
    int fd_;
};

class NodDiscovery : public WholeCameraRun {};

// A codec finds the camera with a probe to all nodes of the link (sent here
// from the camera's own namespace, out of eth0). The camera answers the
// prober with its device type and software version while eth0 holds a
// link-local IPv4 address; while it holds a routable one the camera answers
// nothing and says once why.
TEST_F(NodDiscovery, ProbesAreAnsweredOnlyWhileEth0IsLinkLocal)
{
    start_camera("empty_room.scn", 0);
    // The node exists once the loop runs.
    ASSERT_TRUE(camera_logged("KorvaneMain I: Event loop starting")) << camera_text();
    const testsupport::NetNamespace::Inside inside(*ns_);
    const std::string version = "jnc1.0.0.1.00"; // of the seeded /mnt/base/active/version
    const std::string indication = std::string("NOD\x02"
                                               "\x00\x11\x00\x04"
                                               "\x00\x00\x00\x04"
                                               "\x00\x10\x00",
                                               15) +
                                   static_cast<char>(version.size()) + version + std::string(3, '\0');

    const NodProber on_link_local;
    ASSERT_TRUE(on_link_local.probe());
    EXPECT_EQ(on_link_local.answer(), indication) << camera_text();

    ASSERT_TRUE(ns_->run("ip addr del 169.254.10.2/16 dev eth0 && ip addr add 192.168.1.5/24 dev eth0"));
    const NodProber on_routable;
    ASSERT_TRUE(on_routable.probe());
    const std::string not_on_lan =
        "KorvaneMain ERROR: Korvane is not connected to local lan of a codec and will not pair";
    ASSERT_TRUE(camera_logged(not_on_lan)) << camera_text();

    // The error line says the camera has judged the one copy of that probe.
    // Back on the link-local address it answers again; it answers in the
    // order the probes came, so once this answer is here any answer to the
    // probe before would be too.
    ASSERT_TRUE(ns_->run("ip addr del 192.168.1.5/24 dev eth0 && ip addr add 169.254.10.2/16 dev eth0"));
    const NodProber back_on_link_local;
    ASSERT_TRUE(back_on_link_local.probe());
    EXPECT_EQ(back_on_link_local.answer(), indication) << camera_text();
    EXPECT_EQ(on_routable.answer(0), "");
    EXPECT_EQ(count(camera_log(), not_on_lan), 1u) << camera_text();

    stop_all();
    EXPECT_EQ(camera_result_.exit_status, 0) << camera_text();
}

} // namespace

// Where this machine makes no network namespace the whole program is
// skipped, as CTest's SKIP_RETURN_CODE expects.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (const std::string reason = testsupport::NetNamespace::unavailable_reason(); !reason.empty()) {
        std::fprintf(stderr, "skipped: %s\n", reason.c_str());
        return 77;
    }
    const testsupport::TempDir scratch;
    setenv("KVTEST_TMPDIR", scratch.path().c_str(), 1);
    return RUN_ALL_TESTS();
}
