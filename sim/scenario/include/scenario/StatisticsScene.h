// The same meeting as the board's sensors measure it: each person present
// becomes a face region on the statistics grid of every sensor that sees
// them, at the face's distance, so that exposure and focus meet the faces
// where the detector reports them.
#pragma once

#include <vector>

#include "scenario/Scenario.h"
#include "scene/scene.h"

namespace director {
class CameraTraits;
}

namespace scenario {

// Radiance and colour of a lit face.
inline constexpr double faceRadiance = 0.8;
inline constexpr scene::Colour faceColour{1.25, 1.0, 0.8};

// `cameras` are the sensors in the board's order, index i being sensor i; a
// null entry is a sensor with no camera model. The faces are laid over
// `room`, nearer faces in front.
scene::Scene statisticsScene(Scenario const& scenario, double t,
                             std::vector<director::CameraTraits const*> const& cameras, scene::Scene room);

} // namespace scenario
