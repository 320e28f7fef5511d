// The same meeting as the board's sensors measure it: each person present
// becomes a face region on the statistics grid of every sensor that sees
// them, at the face's distance, so that exposure and focus meet the faces
// where the detector reports them. The faces are placed through the
// stand-ins' own lens model (PinholeLens), not the director's geometry.
#pragma once

#include "scenario/Scenario.h"
#include "scene/scene.h"

namespace scenario {

// Radiance and colour of a lit face.
inline constexpr double faceRadiance = 0.8;
inline constexpr scene::Colour faceColour{1.25, 1.0, 0.8};
// A face's width, metres.
inline constexpr double faceWidth = 0.12;

// The board's four sensors at time `t`: the faces laid over `room`, nearer
// faces in front.
scene::Scene statisticsScene(Scenario const& scenario, double t, scene::Scene room);

} // namespace scenario
