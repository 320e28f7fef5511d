#include "director/TimerConfig.h"

#include <cassert>

namespace director {

using std::chrono::milliseconds;

TimerConfig::TimerConfig()
    : timers_{
          {milliseconds{0}, "hello"},
          {milliseconds{3000}, "newFrameLock"},
          {milliseconds{3000}, "establishShot"},
          {milliseconds{3000}, "jumpCutTransition"},
          {milliseconds{1000}, "minTimeActiveSpeaker"},
          {milliseconds{30000}, "recentSpeakerLimit"},
          {milliseconds{2000}, "minTimeSpeakerSwitch"},
          {milliseconds{750}, "nonNanAudioFaceMatch"},
          {milliseconds{7000}, "activeSpeakerExpiry"},
          {milliseconds{30000}, "cleanUpFaceCollection"},
          {milliseconds{10000}, "reportRefreshedFaces"},
          {milliseconds{10000}, "decrementFaceMatrix"},
          {milliseconds{1000}, "removeOldFaces"},
          {milliseconds{30000}, "mediumFraming"},
          {milliseconds{15000}, "mediumFramingDynamic"},
          {milliseconds{500}, "stableOverviewInterval"},
          {milliseconds{2550}, "stableOverviewTimeout"},
          {milliseconds{10000}, "noPeopleKeepFramingDuration"},
          {milliseconds{3000}, "panoramaLock"},
      }
{
}

int TimerConfig::check(timerId id)
{
    int const tid = id;
    assert(tid > 0 && tid < NUM_TIMER_IDS);
    return tid;
}

milliseconds TimerConfig::get(timerId id) const
{
    return timers_[check(id)].duration;
}

int64_t TimerConfig::getTicks(timerId id) const
{
    return get(id).count() / 100;
}

char const* TimerConfig::getname(timerId id) const
{
    return timers_[check(id)].name;
}

void TimerConfig::set(timerId id, milliseconds value)
{
    timers_[check(id)].duration = value;
}

} // namespace director
