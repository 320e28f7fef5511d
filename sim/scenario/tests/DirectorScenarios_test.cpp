// The director as the camera runs it, created by the factory and ticking on
// the scheduler, watched through whole meetings played from the shipped
// scenario files, on virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>

#include "director/Director.h"
#include "director/DirectorFactory.h"
#include "director/EventClockScheduler.h"
#include "director/Logger.h"
#include "director/NameLabelPainter.h"
#include "director/ProductProfiles.h"
#include "director/SimulatedEventClock.h"
#include "director/StateObserver.h"
#include "director/VideoControl.h"
#include "director/testing/QuietServices.h"
#include "scenario/ScenarioFeed.h"
#include "scenario/SpeakerHold.h"
#include "testsupport/sysroot_fixture.h"

namespace scenario {
namespace {

using namespace std::chrono_literals;
using director::Framing;
using Clock = director::Scheduler::time_point;

using director::testing::QuietLogger;
using director::testing::QuietObserver;
using director::testing::QuietPainter;

// What the camera showed and when: every framing handed to the video
// pipeline, and each tick (the regions of interest arrive once a tick).
struct Screen : director::VideoControl {
    struct Shown {
        double time;
        Framing framing;
    };
    director::Scheduler* scheduler = nullptr;
    Clock start{};
    std::vector<Shown> framings;
    int ticks = 0;

    double now() const { return std::chrono::duration<double>(scheduler->now() - start).count(); }
    void setFraming(Framing const& f) override { framings.push_back({now(), f}); }
    void setSecondaryFraming(Framing const&) override {}
    void setRegionsOfInterest(std::vector<director::RegionOfInterest> const&) override { ++ticks; }
};

// One meeting: the director's state and picture sampled after every tick.
struct Sample {
    double time;
    std::string state;
    std::size_t framing; // index into Screen::framings
};

class Meeting {
public:
    Meeting(Scenario const& scenario, std::uint64_t seed) : player(scenario, seed)
    {
        root.mkdir("/config/sysconfig");
        screen.scheduler = &scheduler;
        screen.start = scheduler.now();
        director.reset(director::DirectorFactory::createStatefulDirector(director::korvaneConfig(), logger, scheduler,
                                                                         screen, observer, painter, nullptr));
        feed = std::make_unique<ScenarioFeed>(player, scheduler, *director, camera());
    }

    static director::CameraTraits const& camera() { return director::korvaneConfig().getPrimaryCamera(); }

    void play()
    {
        director->start();
        feed->start();
        sampleEvery100ms();
        clock.advance(player.duration());
    }

    void sampleEvery100ms()
    {
        scheduler.schedule(
            [this] {
                if (stopped)
                    return;
                samples.push_back({screen.now(), director->get_status(), screen.framings.size() - 1});
                sampleEvery100ms();
            },
            samples.empty() ? 95ms : 100ms);
    }

    Framing const& shownAt(Sample const& s) const { return screen.framings[s.framing].framing; }

    testsupport::TempSysroot root;
    director::SimulatedEventClock clock;
    director::EventClockScheduler scheduler{clock};
    QuietLogger logger;
    QuietPainter painter;
    QuietObserver observer;
    Screen screen;
    ScenarioPlayer player;
    std::unique_ptr<director::Director> director;
    std::unique_ptr<ScenarioFeed> feed;
    std::vector<Sample> samples;
    bool stopped = false;
};

Scenario shipped(std::string const& name)
{
    std::string path = KV_SCENARIO_DIR;
    path.append("/").append(name);
    return loadScenario(path);
}

bool inPicture(Framing const& framing, director::StandardCoordinate const& face)
{
    return !framing.isOutsideFrame(face, 1.0f, 1.0f);
}

// The share of the picture's width a face about 16 cm wide takes.
double faceShare(Framing const& framing, director::StandardCoordinate const& face)
{
    double const degrees = 2 * std::atan(0.08 / face.distance()) * 180 / M_PI;
    return degrees / framing.getHorizontalFieldOfView();
}

// The shot an operator gives a talker: a tele lens, the face large enough to
// read an expression, with the shoulders still in the picture.
bool isCloseUpOf(Framing const& framing, director::StandardCoordinate const& face)
{
    double const share = faceShare(framing, face);
    return inPicture(framing, face) && framing.getCameraTraits().fixedHfov() < 60 && share >= 0.07 && share <= 0.3;
}

bool isOverviewState(std::string const& state)
{
    return state == "NoSpeaker" || state == "NoPeople" || state == "Startup";
}

// What the camera did, for reading a failure.
void printTimeline(Meeting const& m)
{
    std::string last;
    for (Sample const& s : m.samples) {
        Framing const& f = m.shownAt(s);
        std::string const line = s.state + " " + f.getFramingTypeAsString() + " az=" + std::to_string(f.getAzimuth()) +
                                 " hfov=" + std::to_string(f.getHorizontalFieldOfView());
        if (line != last)
            std::cout << s.time << " " << line << "\n";
        last = line;
    }
}

// Nobody has come, gone or walked in the last `seconds`.
bool still(Scenario const& scenario, double t, double seconds)
{
    if (t < seconds)
        return false;
    for (Person const& person : scenario.people)
        for (double back = 0; back <= seconds; back += 0.1)
            if (person.presentAt(t) != person.presentAt(t - back) || person.speedAt(t - back) > 0)
                return false;
    return true;
}

constexpr double talkerFramedWithin = 5.0;
constexpr double talkerHeldFor = 8.0;

struct Case {
    char const* file;
    // How long the room has been still, and the director in an overview
    // state, before the overview has to hold everyone: the stable-overview
    // check and a frame lock may delay the first overview that long.
    double settle;
    double overviewTime;
};

Case const scenarios[] = {
    {"empty_room.scn", 10, 6},     {"one_person.scn", 10, 6},        {"two_people.scn", 10, 6},
    {"six_seat_table.scn", 10, 6}, {"walking_presenter.scn", 10, 6},
};

class DirectorScenarios : public ::testing::TestWithParam<Case> {};

TEST_P(DirectorScenarios, ACameraOperatorWouldAgree)
{
    Scenario const scenario = shipped(GetParam().file);
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Meeting m(scenario, seed);
        m.play();
        ASSERT_FALSE(m.screen.framings.empty());

        // The picture changes at most once in three seconds: the frame lock.
        for (std::size_t i = 1; i < m.screen.framings.size(); ++i) {
            auto const& a = m.screen.framings[i - 1];
            auto const& b = m.screen.framings[i];
            if (!b.framing.isEqual(a.framing)) {
                EXPECT_GE(b.time - a.time, 3.0 - 1e-6)
                    << "cut at " << b.time << " s follows the one at " << a.time << " s";
            }
        }

        // A talker who talks for a while is shown close up, within a few
        // seconds of starting: a second to count as the active speaker, at
        // most a frame lock, and a little slack. A talker who walks is not
        // chased, but found again as soon after stopping.
        for (Person const& person : scenario.people) {
            std::vector<double> moments;
            for (Span const& talk : person.talks)
                moments.push_back(talk.from);
            for (std::size_t i = 1; i < person.path.size(); ++i)
                if (person.speedAt(person.path[i - 1].time) > 0 && person.speedAt(person.path[i].time) == 0)
                    moments.push_back(person.path[i].time);
            for (double from : moments) {
                bool const talksOn = std::any_of(person.talks.begin(), person.talks.end(),
                                                 [from](Span const& t) { return t.from <= from && t.to >= from + 6; });
                if (!talksOn || !person.presentAt(from) || person.speedAt(from) > 0 ||
                    voiceHoldsLastTalker(scenario, person, from))
                    continue;
                bool framed = false;
                for (Sample const& s : m.samples)
                    if (s.time >= from && s.time <= from + talkerFramedWithin && s.state == "SingleSpeaker" &&
                        isCloseUpOf(m.shownAt(s), scenario.facePosition(person, s.time)))
                        framed = true;
                EXPECT_TRUE(framed) << person.name << " talking still from " << from << " s";
            }
        }

        // Nobody is shown alone who has not just been talking: a close-up
        // outlasts its talk by the speaker's hold and a frame lock at most.
        // A walking talker is not chased, so the shot held meanwhile may
        // show whoever sits where the talker was.
        for (Sample const& s : m.samples) {
            Framing const& shown = m.shownAt(s);
            Person const* alone = nullptr;
            int inside = 0;
            for (Person const& person : scenario.people) {
                if (person.presentAt(s.time) && inPicture(shown, scenario.facePosition(person, s.time))) {
                    ++inside;
                    alone = &person;
                }
            }
            if (inside != 1 || isOverviewState(s.state) || !still(scenario, s.time, talkerHeldFor))
                continue;
            double lastTalk = -1e9;
            for (Span const& talk : alone->talks)
                if (talk.from <= s.time)
                    lastTalk = std::max(lastTalk, std::min(talk.to, s.time));
            EXPECT_LE(s.time - lastTalk, talkerHeldFor)
                << alone->name << " is shown alone at " << s.time << " s, last talking at " << lastTalk << " s";
        }

        // Once the director has kept to its overview for a while in a room
        // that has been still, everyone in the room is in the picture.
        double overviewSince = -1;
        for (Sample const& s : m.samples) {
            if (!isOverviewState(s.state)) {
                overviewSince = -1;
                continue;
            }
            if (overviewSince < 0)
                overviewSince = s.time;
            if (s.time - overviewSince < GetParam().overviewTime || !still(scenario, s.time, GetParam().settle))
                continue;
            for (Person const& person : scenario.people) {
                if (person.presentAt(s.time)) {
                    EXPECT_TRUE(inPicture(m.shownAt(s), scenario.facePosition(person, s.time)))
                        << person.name << " is outside the overview at " << s.time << " s";
                }
            }
        }

        // Stopping shows the standby framing and ends the ticks, whatever
        // the detectors keep sending.
        m.director->stop();
        m.stopped = true;
        EXPECT_EQ(m.director->get_status(), "Standby");
        Framing standby = Framing::limitedOverview(Meeting::camera());
        standby.adjustZoom(1.1f);
        EXPECT_TRUE(m.screen.framings.back().framing.isEqual(standby));
        int const ticks = m.screen.ticks;
        std::size_t const shown = m.screen.framings.size();
        m.clock.advance(10s);
        EXPECT_EQ(m.screen.ticks, ticks);
        EXPECT_EQ(m.screen.framings.size(), shown);
        if (HasFailure())
            printTimeline(m);
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, DirectorScenarios, ::testing::ValuesIn(scenarios), [](auto const& info) {
    std::string name = info.param.file;
    name = name.substr(0, name.find('.'));
    name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
    return name;
});

// With nobody there, or once everybody has gone, the camera rests on its
// default overview.
TEST(DirectorScenarioEnds, AnEmptyRoomEndsOnTheOverview)
{
    for (char const* file : {"empty_room.scn", "one_person.scn"}) {
        SCOPED_TRACE(file);
        Meeting m(shipped(file), 1);
        m.play();
        ASSERT_FALSE(m.samples.empty());
        std::string const state = m.samples.back().state;
        EXPECT_TRUE(state == "NoPeople" || state == "NoSpeaker") << state;
        EXPECT_TRUE(m.shownAt(m.samples.back()).isEqual(Framing::limitedOverview(Meeting::camera())));
    }
}

} // namespace
} // namespace scenario
