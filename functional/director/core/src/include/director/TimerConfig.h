// The named waits of the directors: how long a framing stays, how long a
// speaker must talk before a close-up, when an overview counts as stable.
// The framing states arm timers with the milliseconds; the tracking rules
// count them in 100 ms director ticks.
#pragma once

#include <chrono>
#include <cstdint>

namespace director {

enum timerId : int {
    newFrameLock = 1,
    establishShot = 2,
    jumpCutTransition = 3,
    minTimeActiveSpeaker = 4,
    recentSpeakerLimit = 5,
    minTimeSpeakerSwitch = 6,
    nonNanAudioFaceMatch = 7,
    activeSpeakerExpiry = 8,
    cleanUpFaceCollection = 9,
    reportRefreshedFaces = 10,
    decrementFaceMatrix = 11,
    removeOldFaces = 12,
    mediumFraming = 13,
    mediumFramingDynamic = 14,
    stableOverviewInterval = 15,
    stableOverviewTimeout = 16,
    noPeopleKeepFramingDuration = 17,
    panoramaLock = 18,
};

inline constexpr int NUM_TIMER_IDS = 19;

class TimerConfig {
public:
    TimerConfig();

    std::chrono::milliseconds get(timerId id) const;
    // Whole 100 ms ticks; the remainder is dropped.
    int64_t getTicks(timerId id) const;
    char const* getname(timerId id) const;
    void set(timerId id, std::chrono::milliseconds value);

private:
    struct Entry {
        std::chrono::milliseconds duration;
        char const* name;
    };
    static int check(timerId id);

    Entry timers_[NUM_TIMER_IDS];
};

// Built during static initialisation by whichever user comes first.
inline TimerConfig timerConfig;

} // namespace director
