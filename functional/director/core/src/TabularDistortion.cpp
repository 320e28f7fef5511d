#include "director/TabularDistortion.h"

#include <utility>

namespace director {

TabularDistortion::TabularDistortion(TableBasedProjection projection) : projection_(std::move(projection)) {}

SensorPosition TabularDistortion::distort(SensorPosition const& p) const
{
    auto const [x, y] = projection_.project(p.x, p.y, k_);
    return {x, y};
}

SensorPosition TabularDistortion::undistort(SensorPosition const& p) const
{
    auto const [x, y] = projection_.reverse_project(p.x, p.y, k_);
    return {x, y};
}

} // namespace director
