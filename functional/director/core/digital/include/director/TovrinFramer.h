// The framer of the single-camera system that does its own framing: it
// never crops, and every framing it is asked about is good.
#pragma once

#include "director/Framer.h"

namespace director {
class Config;
class Logger;
} // namespace director

namespace director::detail {

class Scene;

class TovrinFramer : public Framer {
public:
    TovrinFramer(Scene const& scene, Config const& config, Logger& logger);

    Framing frameScene() const override { return defaultFraming(); }
    Framing frameSpeaker() const override { return defaultFraming(); }
    Framing framePreset() const override { return defaultFraming(); }
    Framing defaultFraming() const override;
    Framing standbyFraming() const override { return defaultFraming(); }
    FramingQuality evaluateSceneFraming(Framing const&) const override { return Good; }
    FramingQuality evaluateSpeakerFraming(Framing const&) const override { return Good; }
    void setTiltProvider(TiltProvider) override {}
    void enableFramingDecisionLogging() override {}

private:
    Config const& config_;
};

} // namespace director::detail
