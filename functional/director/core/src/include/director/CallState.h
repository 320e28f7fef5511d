// The call state of the codec, as the director sees it.
#pragma once

namespace director {

enum class CallState : int {
    Idle = 0,
    Alerting = 1,
    Connected = 2,
};

} // namespace director
