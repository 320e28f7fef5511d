// The learned correction of the speaker-tracking service's angles, kept in
// "/config/sysconfig/audiotracking" so that it survives restarts.
#pragma once

namespace director {

class AudioTrackerOffset {
public:
    AudioTrackerOffset() = default;
    AudioTrackerOffset(float azimuth, float elevation) : azimuth(azimuth), elevation(elevation) {}

    // True when at least one of the two offsets was read; a missing key keeps
    // its value. Offsets that are not finite numbers are ignored.
    bool loadFromFile();
    // False, with a log line, when the file could not be written; without
    // /config/sysconfig nothing is written.
    bool saveToFile();
    // Zero in memory whatever the file does.
    bool reset();

    float azimuth = 0.0f;   // degrees
    float elevation = 0.0f; // degrees
};

} // namespace director
