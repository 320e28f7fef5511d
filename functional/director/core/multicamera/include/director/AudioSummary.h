// Voice-activity shares of the audio samples since the last report, for the
// multi-camera director's debug log.
#pragma once

#include <string>

#include "director/AudioSampleFlags.h"
#include "director/Logger.h"

namespace director::detail {

class AudioSummary {
public:
    explicit AudioSummary(Logger& logger) : logger_(logger) {}

    void update(bool hasPosition, AudioSampleFlags const& flags);
    void clear();
    // Logs the shares at debug level and returns the line.
    std::string getVadString();

private:
    Logger& logger_;
    unsigned samples_ = 0;
    unsigned fdVad_ = 0;
    unsigned tdVad_ = 0;
    unsigned feVad_ = 0;
    unsigned camMoving_ = 0;
    unsigned noPosition_ = 0;
    unsigned ud_ = 0;
};

} // namespace director::detail
