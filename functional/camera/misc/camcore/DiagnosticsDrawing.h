// The look shared by the diagnostics drawings: positions, colours, the text
// panel's boxes and the outlines re-projected between cameras.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "camcore/KorvaneOverlay.h"
#include "director/CameraTraits.h"
#include "director/Position.h"

namespace diagnostics_drawing {

// Pixel positions saturate this far outside the picture: an outline to a
// corner beyond it would only cost time, never a different pixel inside.
constexpr int PIXEL_LIMIT = 1 << 20;

constexpr float default_distance = 5.0f;

// None for an undefined position: nothing is drawn there.
std::optional<overlay::Point> to_point(float x, float y);
inline std::optional<overlay::Point> to_point(director::SensorPosition const& p)
{
    return to_point(p.x, p.y);
}

unsigned confidence_color(float value, float low, float high);
unsigned colorForLens(char id);
const char* lensName(char id);

// The panel's look: dark text on a light box, 24 pixels high.
void add_text_at(overlay::Layer& layer, float x, float y, std::string const& text);
template <typename... Args>
void add_text(overlay::Layer& layer, float x, float y, const char* format, Args&&... values)
{
    if constexpr (sizeof...(Args) == 0)
        add_text_at(layer, x, y, format);
    else
        add_text_at(layer, x, y, fmt::format(fmt::runtime(format), std::forward<Args>(values)...));
}

// Corners on a source camera, each with the distance at which it is
// re-projected onto another camera.
using CornerList = std::vector<std::pair<director::SensorPosition, float>>;

// Null when a corner has no pixel position on `to`: such a shape is not drawn.
overlay::Polygon* to_polygon(CornerList const& corners, director::CameraTraits const& from,
                             director::CameraTraits const& to, unsigned colour);
// The outline moved n pixels towards its centroid on each axis.
overlay::Polygon* shrink(overlay::Polygon const& polygon, unsigned colour, int n);

} // namespace diagnostics_drawing
