/*
 * Builds a shortcut either empty, marked by the Startup state and an undefined framing, or filled
 * with a decided state and its reason.
 */
#include "director/Shortcut.h"

namespace director::detail {

Shortcut::Shortcut() : state(State::Startup), framing(Framing::UNDEFINED()) {}

Shortcut::Shortcut(State state, std::string const& reason, StandardCoordinate const& audioPosition,
                   Framing const& framing)
    : state(state), reason(reason), audioPosition(audioPosition), framing(framing)
{
}

} // namespace director::detail
