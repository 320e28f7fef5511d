#include "director/SystemState.h"

#include <gtest/gtest.h>

#include "TestCameras.h"
#include "director/EventClockScheduler.h"
#include "director/SimulatedEventClock.h"

namespace director {
namespace {

using namespace std::chrono_literals;

struct SystemStateTest : ::testing::Test {
    SimulatedEventClock clock;
    EventClockScheduler scheduler{clock};
    SystemState state{scheduler};
};

TEST_F(SystemStateTest, ANewStateAllowsCloseUpsAndIsOtherwiseQuiet)
{
    EXPECT_EQ(state.getCallState(), CallState::Idle);
    EXPECT_FALSE(state.isMuted());
    EXPECT_FALSE(state.isFarEndVad());
    EXPECT_TRUE(state.isCloseupEnabled());
    EXPECT_FALSE(state.isPanoramaActive());
    EXPECT_EQ(state.getCallDuration(), 0s);
}

TEST_F(SystemStateTest, CallDurationCountsWholeSecondsOfAConnectedCall)
{
    clock.advance(5s);
    state.setCallState(CallState::Alerting);
    clock.advance(10s);
    EXPECT_EQ(state.getCallDuration(), 0s);

    state.setCallState(CallState::Connected);
    clock.advance(90700ms);
    EXPECT_EQ(state.getCallDuration(), 90s);

    // Connecting again starts the call over.
    state.setCallState(CallState::Alerting);
    EXPECT_EQ(state.getCallDuration(), 0s);
    state.setCallState(CallState::Connected);
    EXPECT_EQ(state.getCallDuration(), 0s);
    clock.advance(2500ms);
    EXPECT_EQ(state.getCallDuration(), 2s);

    state.setCallState(CallState::Connected);
    EXPECT_EQ(state.getCallDuration(), 0s);
    state.setCallState(CallState::Idle);
    clock.advance(100s);
    EXPECT_EQ(state.getCallDuration(), 0s);
}

TEST_F(SystemStateTest, CallDurationDuringAnEventUsesItsDueTime)
{
    state.setCallState(CallState::Connected);
    std::chrono::seconds seen{-1};
    scheduler.schedule([&] { seen = state.getCallDuration(); }, 61s);
    clock.set_now(clock.now() + 200s); // a stalled loop
    clock.check_all();
    EXPECT_EQ(seen, 61s);
}

TEST_F(SystemStateTest, PanoramaFramingsAreStoredInPairsAndReplaced)
{
    EXPECT_TRUE(state.get_panorama_framings().empty());
    EXPECT_FALSE(state.get_panorama_framing(SystemState::Left).isValid());
    EXPECT_FALSE(state.get_panorama_framing(SystemState::Right).isValid());

    static CameraTraits const camera = fixtures::pinholeBuilder().build();
    Framing const wide = Framing::fullOverview(camera);
    Framing narrow = wide;
    narrow.zoomTo(2.0f);
    state.setPanoramaFramings(wide, Framing::UNDEFINED());
    EXPECT_EQ(state.get_panorama_framings().size(), 2u);
    EXPECT_EQ(state.get_panorama_framing(SystemState::Left), wide);
    EXPECT_FALSE(state.get_panorama_framing(SystemState::Right).isValid());

    state.setPanoramaFramings(narrow, wide);
    EXPECT_EQ(state.get_panorama_framing(SystemState::Left), narrow);
    EXPECT_EQ(state.get_panorama_framing(SystemState::Right), wide);
}

} // namespace
} // namespace director
