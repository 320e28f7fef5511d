// A camera switch the multi-camera director has prepared: the inactive
// camera was sent to a framing for a speaker, and the switch can follow
// without preparing again while the shortcut holds.
#pragma once

#include <string>

#include "director/Framing.h"
#include "director/Position.h"
#include "director/State.h"

namespace director::detail {

struct Shortcut {
    // No shortcut: state Startup, nothing else defined.
    Shortcut();
    Shortcut(State state, std::string const& reason, StandardCoordinate const& audioPosition, Framing const& framing);

    void clear() { *this = Shortcut(); }
    bool exists() const { return state != State::Startup; }

    State state;
    // Ends up in the director's state-change line.
    std::string reason;
    StandardCoordinate audioPosition;
    Framing framing;
};

} // namespace director::detail
