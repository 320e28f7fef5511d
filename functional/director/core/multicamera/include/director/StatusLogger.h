// What the multi-camera director is waiting for or satisfied with, kept so
// that the director writes one line when that changes instead of one per
// tick.
#pragma once

#include <map>
#include <string>

namespace director::detail {

enum class Status : int {
    SilenceInWidescope = 0,
    AudioInsideLocalOverview = 1,
    AudioInsideCloseup = 2,
    Unreported = 3,
    WaitingForFaceMatchingAudio = 4,
    WaitingForCameraAdjustment = 5,
    WaitingForStableAudio = 6,
    WaitingForCodecSwitch = 7,
    WaitingForCameraDestination = 8,
    AvoidingRapidSwitching = 9,
    AvoidingJumpCut = 10,
};

class StatusLogger {
public:
    StatusLogger();

    void update(Status status);
    // The detail is usually the id of the camera concerned.
    void update(Status status, char detail);
    // Whether the last update changed the status.
    bool statusChanged() const { return current_ != reported_; }
    // Marks the current status as reported.
    std::string currentMessage();

private:
    std::map<Status, std::string> messages_;
    Status current_ = Status::SilenceInWidescope;
    Status reported_ = Status::SilenceInWidescope;
    std::string detail_;
};

} // namespace director::detail
