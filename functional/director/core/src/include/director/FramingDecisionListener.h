// Told of every framing the framing states decide on, with its decision data.
#pragma once

namespace director {

class Framing;

class FramingDecisionListener {
public:
    virtual ~FramingDecisionListener() = default;
    virtual void onFramingDecision(Framing const& framing) = 0;
};

} // namespace director
