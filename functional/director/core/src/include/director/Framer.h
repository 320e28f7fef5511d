// What the framing states ask of a framer: the framings to show and how good
// a framing on screen still is.
#pragma once

#include <functional>

#include "director/Framing.h"

namespace director::detail {

enum FramingQuality : int {
    Good = 0,
    Medium = 1,
    Bad = 2,
};

class Framer {
public:
    // The camera's roll angle in degrees.
    using TiltProvider = std::function<float()>;

    virtual ~Framer() = default;
    virtual Framing frameScene() const = 0;
    virtual Framing frameSpeaker() const = 0;
    virtual Framing framePreset() const = 0;
    virtual Framing defaultFraming() const = 0;
    virtual Framing standbyFraming() const = 0;
    virtual FramingQuality evaluateSceneFraming(Framing const& framing) const = 0;
    virtual FramingQuality evaluateSpeakerFraming(Framing const& framing) const = 0;
    virtual void setTiltProvider(TiltProvider provider) = 0;
    virtual void enableFramingDecisionLogging() = 0;
};

} // namespace director::detail
