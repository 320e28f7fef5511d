#include "camcore/KorvaneDirectorStateObserver.h"

#include <array>

Velka::DirectorState toVelkaDirectorState(director::State state)
{
    static constexpr std::array<Velka::DirectorState, 5> table{
        Velka::DirectorState::startup, Velka::DirectorState::widescope, Velka::DirectorState::local_overview,
        Velka::DirectorState::closeup, Velka::DirectorState::sticky_preset};
    return table.at(static_cast<size_t>(state));
}

void KorvaneDirectorStateObserver::switched_state(director::State state)
{
    if (reporter_)
        reporter_(toVelkaDirectorState(state));
    last_state_ = state;
}

void KorvaneDirectorStateObserver::setReporter(Reporter reporter)
{
    reporter_ = std::move(reporter);
    if (reporter_)
        reporter_(toVelkaDirectorState(last_state_));
}
