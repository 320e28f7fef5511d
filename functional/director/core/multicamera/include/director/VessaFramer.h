// The framings of the multi-camera director: a close-up of the active
// speaker that leaves room towards the middle of the room and cuts as few
// faces as it can, and the widescope of the whole group with margins. Each
// is tried on every camera and the best one kept.
#pragma once

#include <vector>

#include "director/Config.h"
#include "director/EdgeFaces.h"
#include "director/Framer.h"
#include "director/Framing.h"
#include "director/Logger.h"
#include "director/Participant.h"
#include "director/Position.h"

namespace director::detail {

class VessaTracker;

class VessaFramer : public Framer {
public:
    VessaFramer(VessaTracker const& tracker, Config const& config, Logger& logger);

    Framing frameScene() const override;
    Framing frameSpeaker() const override;
    // This framer keeps no presets: the full overview of the primary camera.
    Framing framePreset() const override;
    Framing defaultFraming() const override;
    Framing standbyFraming() const override { return defaultFraming(); }
    FramingQuality evaluateSceneFraming(Framing const& framing) const override;
    FramingQuality evaluateSpeakerFraming(Framing const& framing) const override;
    // There is nothing to compensate roll for here: ignored.
    void setTiltProvider(TiltProvider provider) override;
    void enableFramingDecisionLogging() override {}
    virtual Framing frameFace(CameraTraits const& camera, StandardCoordinate const& face, bool centred) const;

    Framing frameScene(CameraTraits const& camera) const;
    Framing frameScene(CameraTraits const& camera, EdgeFaces const& edges) const;
    Framing frameFaces(CameraTraits const& camera, std::vector<StandardCoordinate> const& faces, bool centred) const;
    Framing guaranteeWidescopeMargins(Framing const& framing, EdgeFaces const& edges) const;
    void generateFramingCandidates(std::vector<Framing>& candidates, Framing const& framing) const;
    // Null when there are no candidates.
    Framing const* findOptimalFraming(std::vector<Framing> const& candidates, Framing const& framing) const;
    Framing avoidCuttingFaces(Framing const& framing, Participant const& speaker) const;
    Framing considerHistoricalFramings(Framing const& framing) const { return framing; }

private:
    VessaTracker const& tracker_;
    Config const& config_;
    Logger& logger_;
};

} // namespace director::detail
