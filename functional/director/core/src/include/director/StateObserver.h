// Told of the director state by the framing states; the same state may be
// reported again.
#pragma once

#include "director/State.h"

namespace director {

class StateObserver {
public:
    virtual ~StateObserver() {}
    virtual void switched_state(State state) = 0;
};

} // namespace director
