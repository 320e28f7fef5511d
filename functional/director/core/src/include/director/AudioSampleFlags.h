// The flags of one audio sample as the tracking rules see them: the six
// flags of Director::on_incoming_audio_tracking_data in call order, then the
// director's own mute state at the time of the sample.
#pragma once

namespace director::detail {

struct AudioSampleFlags {
    bool fdVad = false;
    bool tdVad = false;
    bool se = false;
    bool feVad = false; // far-end voice activity
    bool camMoving = false;
    bool ud = false;
    bool muted = false;
};

} // namespace director::detail
