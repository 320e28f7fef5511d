// What the detector and tracker client tests share: virtual time for both
// the director's scheduler and the transports' reactor timers, a temporary
// system root, and a director and an overlay that record what they are
// given.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camcore/KorvaneDetectorClient.h"
#include "camcore/KorvaneTrackerClient.h"
#include "director/EventClockScheduler.h"
#include "director/NullDirector.h"
#include "director/SimulatedEventClock.h"
#include "eventlog/capture.h"
#include "log_once.h"
#include "reactor/Listener.h"
#include "reactor_testing/SimulatedTimers.h"
#include "testsupport/poll_until.h"
#include "testsupport/sysroot_fixture.h"

namespace camcoretest {

using namespace std::chrono_literals;

struct RecordingDirector : director::detail::NullDirector {
    struct Audio {
        director::AudioPositionEstimate estimate;
        std::vector<bool> flags;
    };
    void onFaceDetect(std::vector<director::ObjectDetectionGlobal> const& f) override { faces.push_back(f); }
    void onBodyDetect(std::vector<director::ObjectDetectionGlobal> const& b) override { bodies.push_back(b); }
    void onMotionReport(director::BitGrid const& grid, director::Framing const&) override { motion.push_back(grid); }
    void on_incoming_audio_tracking_data(director::AudioPositionEstimate* estimate, bool fdVad, bool tdVad, bool se,
                                         bool feVad, bool camMoving, bool ud) override
    {
        audio.push_back({*estimate, {fdVad, tdVad, se, feVad, camMoving, ud}});
        // The director may correct the estimate; the overlay must show that.
        estimate->quality(estimate->quality() + correction);
    }
    void set_framing_decision_listener(director::FramingDecisionListener* l) override { listener = l; }

    std::vector<std::vector<director::ObjectDetectionGlobal>> faces;
    std::vector<std::vector<director::ObjectDetectionGlobal>> bodies;
    std::vector<director::BitGrid> motion;
    std::vector<Audio> audio;
    float correction = 0;
    director::FramingDecisionListener* listener = nullptr;
};

struct RecordingOverlay : KorvaneDetectorDiagnostics, KorvaneTrackerDiagnostics {
    void setFaceDetections(std::vector<director::ObjectDetectionGlobal> const& f) override { faces.push_back(f); }
    void setBodyDetections(std::vector<director::ObjectDetectionGlobal> const& b) override { bodies.push_back(b); }
    void setMotion(director::BitGrid const& grid) override { motion.push_back(grid); }
    void setAudioPosition(director::AudioPositionEstimate const& e) override { audio.push_back(e); }
    void setFarEndVad(bool active) override { farEndVad.push_back(active); }

    std::vector<std::vector<director::ObjectDetectionGlobal>> faces;
    std::vector<std::vector<director::ObjectDetectionGlobal>> bodies;
    std::vector<director::BitGrid> motion;
    std::vector<director::AudioPositionEstimate> audio;
    std::vector<bool> farEndVad;
};

class ClientTest : public ::testing::Test {
protected:
    ClientTest()
    {
        initLogOnce();
        root.mkdir("/run");
    }

    // Both clocks move together, in steps short enough that the order of
    // the director's timers and the transports' timers stays as in life.
    void advance(std::chrono::milliseconds span)
    {
        for (auto done = 0ms; done < span; done += step) {
            clock.advance(step);
            timers.advance(reactor, step);
            reactortest::drain(reactor);
        }
    }
    // The transports report a failed connection after a delay of their own,
    // on the real clock; the clients get a short one.
    static velka::TransportLimits limits() { return velka::TransportLimits{.retryDelayMs = 1}; }
    bool logged(std::string const& text, size_t times = 1)
    {
        return testsupport::pollUntil(reactor, [&] { return count(text) >= times; });
    }
    // Lines of the log that contain `text`.
    size_t count(std::string const& text) const
    {
        size_t n = 0;
        for (std::string const& line : log.lines())
            n += line.find(text) != std::string::npos;
        return n;
    }

    static constexpr std::chrono::milliseconds step{50};
    testsupport::TempSysroot root;
    evlog::Capture log;
    reactortest::SimulatedTimers timers;
    socklib::Listener reactor{-1};
    director::SimulatedEventClock clock;
    director::EventClockScheduler scheduler{clock};
    RecordingDirector director;
    RecordingOverlay overlay;
};

} // namespace camcoretest
