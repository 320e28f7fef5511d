// Hands each state change of the director on to the codec's reporter as the
// velka director state.
#pragma once

#include <functional>

#include "director/State.h"
#include "director/StateObserver.h"
#include "velka_interfaces/records.h"

Velka::DirectorState toVelkaDirectorState(director::State state);

class KorvaneDirectorStateObserver : public director::StateObserver {
public:
    using Reporter = std::function<void(Velka::DirectorState)>;

    void switched_state(director::State state) override;
    // The new reporter learns the current state at once.
    void setReporter(Reporter reporter);

private:
    director::State last_state_ = director::State::Startup;
    Reporter reporter_;
};
