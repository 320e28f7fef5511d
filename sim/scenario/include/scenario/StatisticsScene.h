// The same meeting as the board's sensors measure it: each person present
// becomes a face region on the statistics grid of every sensor that sees
// them, at the face's distance, so that exposure and focus meet the faces
// where the detector reports them. The faces are placed through the
// stand-ins' own lens model (PinholeLens), not the director's geometry.
#pragma once

#include "scenario/Scenario.h"
#include "scene/scene.h"

namespace scenario {

// Radiance and colour of a lit face, in a room as `meetingRoom` lights it.
inline constexpr double faceRadiance = 7.0;
inline constexpr scene::Colour faceColour{1.25, 1.0, 0.8};
// A face's width, metres.
inline constexpr double faceWidth = 0.12;
// Radiance and colour of the clothes below a face.
inline constexpr double bodyRadiance = 3.5;
inline constexpr scene::Colour bodyColour{0.55, 0.75, 1.2};

// An office meeting room under 4000 K light: a light wall and a wooden
// table along the bottom. Its wall needs about unity gain at 16 ms.
scene::Scene meetingRoom();

// The board's four sensors at time `t`: the people laid over `room`, each a
// round face with shoulders below it, nearer people in front and every face in front
// of every body.
scene::Scene statisticsScene(Scenario const& scenario, double t, scene::Scene room);

} // namespace scenario
