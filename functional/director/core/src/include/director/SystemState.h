// The conference around the camera as the codec reports it. Writes only
// store: the change detector compares this record once per tick and turns
// every difference into an event, so a change takes effect at the next tick.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>

#include "director/CallState.h"
#include "director/Framing.h"

namespace director {

class Scheduler;

class SystemState {
public:
    enum PanoramaFramingType : int {
        Left = 0,
        Right = 1,
    };

    explicit SystemState(Scheduler& scheduler);

    // Connecting (again) starts the call's clock.
    void setCallState(CallState state);
    CallState getCallState() const { return callState_; }
    // Whole seconds since the call was connected; 0 when not connected.
    std::chrono::seconds getCallDuration() const;

    void setMuted(bool muted) { muted_ = muted; }
    bool isMuted() const { return muted_; }
    void setFarEndVad(bool active) { farEndVad_ = active; }
    bool isFarEndVad() const { return farEndVad_; }
    void setCloseupEnabled(bool enabled) { closeupEnabled_ = enabled; }
    bool isCloseupEnabled() const { return closeupEnabled_; }
    void setPanoramaActive(bool active) { panoramaActive_ = active; }
    bool isPanoramaActive() const { return panoramaActive_; }

    // Invalid framings are kept as they are.
    void setPanoramaFramings(Framing const& left, Framing const& right);
    std::map<PanoramaFramingType, Framing> get_panorama_framings() const { return panoramaFramings_; }
    // The undefined framing when none is stored.
    Framing get_panorama_framing(PanoramaFramingType type) const;

private:
    CallState callState_ = CallState::Idle;
    bool muted_ = false;
    bool farEndVad_ = false;
    bool closeupEnabled_ = true;
    bool panoramaActive_ = false;
    Scheduler& scheduler_;
    int64_t callStart_ = 0; // steady-clock nanoseconds
    std::map<PanoramaFramingType, Framing> panoramaFramings_;
};

} // namespace director
