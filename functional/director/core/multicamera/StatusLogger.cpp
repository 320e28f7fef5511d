/*
 * Holds the director's current status and turns it into a log line. Each update shifts the old
 * status into reported_, and reading the message makes the two equal, so a difference between them
 * marks a status that has not been logged. The optional detail is a single character, such as a
 * camera id, put after the text.
 */
#include "director/StatusLogger.h"

namespace director::detail {

StatusLogger::StatusLogger()
    : messages_{
          {Status::SilenceInWidescope, "Satisfied with silence in widescope. Active camera: "},
          {Status::AudioInsideLocalOverview, "Satisfied with audio inside local overview. Active camera: "},
          {Status::AudioInsideCloseup, "Satisfied with audio inside closeup. Active camera: "},
          {Status::WaitingForFaceMatchingAudio, "Waiting for face matching audio. Camera in hunt: "},
          {Status::WaitingForCameraAdjustment, "Waiting for camera adjustment. Adjusting camera: "},
          {Status::WaitingForStableAudio, "Waiting for enough stable audio to switch"},
          {Status::WaitingForCodecSwitch, "Waiting for codec to switch to source "},
          {Status::WaitingForCameraDestination, "Waiting for camera to reach its destination. Moving camera: "},
          {Status::AvoidingRapidSwitching, "Avoiding rapid switching!. Going to rapid switching crop"},
          {Status::AvoidingJumpCut, "Avoiding jump cut!. Going into widescope"},
      }
{
}

void StatusLogger::update(Status status)
{
    // Without this a camera id from an earlier status would trail the new message.
    detail_.clear();
    reported_ = current_;
    current_ = status;
}

void StatusLogger::update(Status status, char detail)
{
    detail_.assign(1, detail);
    reported_ = current_;
    current_ = status;
}

std::string StatusLogger::currentMessage()
{
    // Reading counts as reporting, which is why this method changes the object.
    reported_ = current_;
    std::string line = "Status log: ";
    // A status with no entry still gives a line, with just the prefix and the detail.
    if (auto const found = messages_.find(current_); found != messages_.end())
        line += found->second;
    return line + detail_;
}

} // namespace director::detail
