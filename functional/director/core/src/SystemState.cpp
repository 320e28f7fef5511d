#include "director/SystemState.h"

#include "director/Scheduler.h"

namespace director {

SystemState::SystemState(Scheduler& scheduler) : scheduler_(scheduler) {}

void SystemState::setCallState(CallState state)
{
    callState_ = state;
    callStart_ = state == CallState::Connected ? scheduler_.now().time_since_epoch().count() : 0;
}

std::chrono::seconds SystemState::getCallDuration() const
{
    if (callState_ != CallState::Connected)
        return std::chrono::seconds{0};
    auto const elapsed = scheduler_.now().time_since_epoch() - std::chrono::nanoseconds{callStart_};
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed);
}

void SystemState::setPanoramaFramings(Framing const& left, Framing const& right)
{
    panoramaFramings_.insert_or_assign(Left, left);
    panoramaFramings_.insert_or_assign(Right, right);
}

Framing SystemState::get_panorama_framing(PanoramaFramingType type) const
{
    auto it = panoramaFramings_.find(type);
    return it == panoramaFramings_.end() ? Framing::UNDEFINED() : it->second;
}

} // namespace director
