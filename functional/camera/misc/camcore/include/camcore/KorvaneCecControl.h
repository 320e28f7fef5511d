// The camera's two HDMI-CEC adapters on the reactor: every pending CEC event
// or message goes to the driver layer, and the sink's audio-return-channel
// requests route that transmitter's return channel to the audio receiver.
// The marker "/config/nocec" switches CEC off.
#pragma once

#include <vector>

namespace logging {
class Logger;
}
namespace socklib {
class Listener;
}

class KorvaneCecControl {
public:
    static constexpr const char* DISABLE_MARKER = "/config/nocec";
    // The audio receiver's register that selects the return channel's
    // source, and its values.
    static constexpr int ARC_SOURCE_REGISTER = 52;
    static constexpr int ARC_SOURCE_NONE = 2;

    KorvaneCecControl(socklib::Listener& listener, logging::Logger& logger);
    ~KorvaneCecControl();
    KorvaneCecControl(const KorvaneCecControl&) = delete;
    KorvaneCecControl& operator=(const KorvaneCecControl&) = delete;

    // `tx` 0 is HDMI TX 1; `on` asks for the return channel (non-zero) or
    // gives it up. 0, -16 while the other transmitter has it, -5 when the
    // receiver does not take or keep the value, or a negative read error.
    static int arc_event_cb(int tx, int on);

private:
    void on_cec_data(int fd);

    socklib::Listener& listener_;
    logging::Logger& logger_;
    bool enabled_ = false;
    // The adapters' descriptors as the reactor watches them.
    std::vector<int> watched_;
};
