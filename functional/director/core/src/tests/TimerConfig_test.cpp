#include "director/TimerConfig.h"

#include <gtest/gtest.h>

#include <string>

#include "eventlog/eventlog.h"

namespace director {
namespace {

using std::chrono::milliseconds;

TEST(TimerConfig, DefaultsWithTruncatedTicks)
{
    struct Case {
        timerId id;
        char const* name;
        int64_t ms;
        int64_t ticks;
    };
    Case const cases[] = {
        {newFrameLock, "newFrameLock", 3000, 30},
        {minTimeActiveSpeaker, "minTimeActiveSpeaker", 1000, 10},
        {recentSpeakerLimit, "recentSpeakerLimit", 30000, 300},
        {nonNanAudioFaceMatch, "nonNanAudioFaceMatch", 750, 7},
        {activeSpeakerExpiry, "activeSpeakerExpiry", 7000, 70},
        {mediumFramingDynamic, "mediumFramingDynamic", 15000, 150},
        {stableOverviewInterval, "stableOverviewInterval", 500, 5},
        {stableOverviewTimeout, "stableOverviewTimeout", 2550, 25},
        {panoramaLock, "panoramaLock", 3000, 30},
    };
    TimerConfig const config;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::string(config.getname(c.id)), c.name);
        EXPECT_EQ(config.get(c.id), milliseconds(c.ms));
        EXPECT_EQ(config.getTicks(c.id), c.ticks);
    }
    EXPECT_EQ(timerConfig.get(panoramaLock), milliseconds(3000));
}

TEST(TimerConfig, SetReplacesOneDuration)
{
    TimerConfig config;
    config.set(establishShot, milliseconds(1234));
    EXPECT_EQ(config.get(establishShot), milliseconds(1234));
    EXPECT_EQ(config.getTicks(establishShot), 12);
    EXPECT_EQ(config.get(newFrameLock), milliseconds(3000));
}

TEST(TimerConfigDeathTest, IdsOutsideTheTableAreProgrammingErrors)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    TimerConfig config;
    for (int bad : {0, NUM_TIMER_IDS}) {
        timerId const id = static_cast<timerId>(bad);
        char const* const expected = "tid > 0 && tid < NUM_TIMER_IDS";
        EXPECT_DEATH(config.get(id), expected);
        EXPECT_DEATH(config.getTicks(id), expected);
        EXPECT_DEATH(config.getname(id), expected);
        EXPECT_DEATH(config.set(id, milliseconds(1)), expected);
    }
}

} // namespace
} // namespace director
