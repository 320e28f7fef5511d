// How likely a tracked person is speaking: -1 listening .. 1 speaking, with
// whether the person's audio source is active in the current sample.
#pragma once

namespace director::detail {

class VoiceStatus {
public:
    VoiceStatus() = default;
    VoiceStatus(float value, bool activeNow) : value_(value), activeNow_(activeNow) {}

    static VoiceStatus const& SPEAKING();
    static VoiceStatus const& LISTENING();
    static VoiceStatus const& SILENT();

    float getValue() const { return value_; }
    bool isSpeaking() const { return value_ > 0.5f; }
    bool mightBeSpeaking() const { return value_ >= 0.1f; }
    bool isListening() const { return value_ < -0.4f; }
    bool mightBeListening() const { return value_ <= -0.1f; }
    bool isSilent() const { return value_ >= -0.4f && value_ <= 0.5f; }
    bool isActiveNow() const { return activeNow_; }

private:
    float value_ = 0.0f;
    bool activeNow_ = false;
};

} // namespace director::detail
