// The stand-in programs in their own processes under a temporary system
// root, reached by the camera's clients. The clients' timers run on virtual
// time; the stand-ins play the scenario on the wall clock.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camcore/KorvaneDetectorClient.h"
#include "camcore/KorvaneTrackerClient.h"
#include "director/EventClockScheduler.h"
#include "director/NullDirector.h"
#include "director/ProductProfiles.h"
#include "director/SimulatedEventClock.h"
#include "eventlog/capture.h"
#include "logging/log.h"
#include "reactor/Listener.h"
#include "testsupport/progrun.h"
#include "testsupport/sysroot_fixture.h"

namespace {

using namespace std::chrono_literals;

struct DirectorFake : director::detail::NullDirector {
    void onFaceDetect(std::vector<director::ObjectDetectionGlobal> const& f) override { faces.push_back(f); }
    void on_incoming_audio_tracking_data(director::AudioPositionEstimate* e, bool, bool, bool, bool, bool,
                                         bool) override
    {
        audio.push_back(*e);
    }
    std::vector<std::vector<director::ObjectDetectionGlobal>> faces;
    std::vector<director::AudioPositionEstimate> audio;
};

struct OverlayFake : KorvaneDetectorDiagnostics, KorvaneTrackerDiagnostics {
    void setFaceDetections(std::vector<director::ObjectDetectionGlobal> const&) override {}
    void setBodyDetections(std::vector<director::ObjectDetectionGlobal> const&) override {}
    void setMotion(director::BitGrid const&) override {}
    void setAudioPosition(director::AudioPositionEstimate const&) override {}
    void setFarEndVad(bool) override {}
};

std::string contents(std::string const& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class StandInProcess : public ::testing::Test {
protected:
    StandInProcess()
    {
        static const bool logReady = (Log_globInitOnce(), true);
        (void)logReady;
        root.mkdir("/run");
    }

    // The shell points standard error at a file the test reads while the
    // stand-in runs, then becomes the stand-in.
    std::unique_ptr<progrun::Child> start(std::string const& program, std::string const& log)
    {
        return std::make_unique<progrun::Child>(
            std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"$LOG\"", progrun::bin(program),
                                     "--scenario", std::string(KV_SCENARIO_DIR) + "/two_people.scn", "--start", "24",
                                     "--seed", "3"},
            std::vector<std::string>{"KV_SYSROOT=" + root.root(), "LOG=" + root.path(log)});
    }
    // Turns the reactor on the wall clock until the condition holds; the
    // bound only ends a test that would otherwise hang.
    bool waitFor(std::function<bool()> const& condition)
    {
        for (int turn = 0; turn < 2000; ++turn) {
            if (condition())
                return true;
            reactor.poll(5);
        }
        return condition();
    }
    // Moves the clients' timers on; the reactor turns without waiting.
    void advance(std::chrono::milliseconds span)
    {
        for (auto done = 0ms; done < span; done += 50ms) {
            clock.advance(50ms);
            reactor.poll(0);
        }
    }
    size_t count(std::string const& text) const
    {
        size_t n = 0;
        for (std::string const& line : log.lines())
            n += line.find(text) != std::string::npos;
        return n;
    }

    testsupport::TempSysroot root;
    evlog::Capture log;
    socklib::Listener reactor{-1};
    director::SimulatedEventClock clock;
    director::EventClockScheduler scheduler{clock};
    DirectorFake director;
    OverlayFake overlay;
    velka::TransportLimits const limits{.retryDelayMs = 1};
};

TEST_F(StandInProcess, TheDetectorClientFindsAFaceDetectionServiceKilledAndStartedAgainFiveSecondsLater)
{
    auto service = start("facedetect-sim", "/facedetect.log");
    std::string const socket = root.path(KorvaneDetectorClient::PATH);
    ASSERT_TRUE(waitFor([&] { return contents(root.path("/facedetect.log")).find("listening") != std::string::npos; }))
        << contents(root.path("/facedetect.log"));
    struct stat st {};
    ASSERT_EQ(stat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    KorvaneDetectorClient client(
        scheduler, director, overlay, director::korvaneConfig(), reactor, socket, [](face_data const*, int) {},
        [] { return State2A{}; }, limits);
    client.delayedConnect();
    advance(5s);
    ASSERT_TRUE(waitFor([&] { return director.faces.size() >= 3; })) << log.text();
    for (auto const& batch : director.faces)
        for (auto const& face : batch)
            EXPECT_TRUE(face.getDetection().getId() == 1 || face.getDetection().getId() == 2);

    ASSERT_EQ(kill(service->pid(), SIGKILL), 0);
    service->wait();
    ASSERT_TRUE(waitFor([&] { return !client.isConnected(); }));
    service = start("facedetect-sim", "/facedetect.log");
    ASSERT_TRUE(waitFor([&] {
        std::string const text = contents(root.path("/facedetect.log"));
        return text.find("listening") != text.rfind("listening");
    }));
    EXPECT_EQ(count("Disconnected"), 1u);
    size_t const before = director.faces.size();
    advance(4900ms);
    EXPECT_EQ(count("Connecting..."), 1u);
    advance(100ms);
    EXPECT_EQ(count("Connecting..."), 2u);
    ASSERT_TRUE(waitFor([&] { return director.faces.size() >= before + 3; })) << log.text();
    EXPECT_EQ(client.get_status(), "connected: true standby: false");

    // SIGTERM is the clean stop: the stand-in says so and takes its socket
    // with it.
    ASSERT_EQ(kill(service->pid(), SIGTERM), 0);
    progrun::Result const ended = service->wait();
    EXPECT_EQ(ended.exit_status, 0);
    EXPECT_NE(stat(socket.c_str(), &st), 0);
    std::string const serviceLog = contents(root.path("/facedetect.log"));
    EXPECT_NE(serviceLog.find("facedetect-sim: stopped"), std::string::npos) << serviceLog;
}

TEST_F(StandInProcess, TheTrackerClientHearsTheTalkerFromTheSpeakerTrackingService)
{
    auto service = start("voicefollow-sim", "/voicefollow.log");
    std::string const socket = root.path(KorvaneTrackerClient::PATH);
    ASSERT_TRUE(
        waitFor([&] { return contents(root.path("/voicefollow.log")).find("listening") != std::string::npos; }));
    KorvaneTrackerClient client(scheduler, director, overlay, reactor, socket, limits);
    client.delayedConnect();
    client.resume();
    advance(6s);
    ASSERT_TRUE(waitFor([&] { return director.audio.size() >= 5; })) << log.text();
    // Ben, at the right of the table as the camera sees it, talks from 24 s:
    // the azimuth grows to the left.
    size_t right = 0;
    for (auto const& e : director.audio)
        right += e.azimuth() < 0;
    EXPECT_GT(right, director.audio.size() / 2);

    ASSERT_EQ(kill(service->pid(), SIGTERM), 0);
    EXPECT_EQ(service->wait().exit_status, 0);
    ASSERT_TRUE(waitFor([&] { return !client.isConnected(); }));
}

TEST_F(StandInProcess, AStandInRefusesArgumentsItCannotUse)
{
    for (std::vector<std::string> const& args : std::vector<std::vector<std::string>>{
             {},
             {"--scenario"},
             {"--scenario", "/nonexistent.scn"},
             {"--scenario", std::string(KV_SCENARIO_DIR) + "/two_people.scn", "--start", "-3"},
             {"--scenario", std::string(KV_SCENARIO_DIR) + "/two_people.scn", "--seed", "x"},
         }) {
        std::vector<std::string> argv{progrun::bin("facedetect-sim")};
        argv.insert(argv.end(), args.begin(), args.end());
        progrun::Result const r = progrun::run(argv, {}, {"KV_SYSROOT=" + root.root()});
        EXPECT_NE(r.exit_status, 0) << r.err;
        EXPECT_FALSE(r.err.empty());
    }
}

} // namespace
