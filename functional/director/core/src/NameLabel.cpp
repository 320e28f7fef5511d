#include "director/NameLabel.h"

namespace director {

NameLabel::NameLabel(std::string const& id, std::string const& name, SensorPosition const& topLeft, float width,
                     float height, float textOffsetX, float textOffsetY)
    : id_(id), name_(name), topLeft_(topLeft), width_(width), height_(height), textOffsetX_(textOffsetX),
      textOffsetY_(textOffsetY)
{
}

SensorPosition NameLabel::top_left_text_position() const
{
    return topLeft_ + SensorPosition{textOffsetX_, textOffsetY_};
}

SensorPosition NameLabel::bottom_left_text_position() const
{
    return topLeft_ + SensorPosition{textOffsetX_, height_ - textOffsetY_};
}

SensorArea NameLabel::sensor_area_estimate() const
{
    return {topLeft_, topLeft_ + SensorPosition{width_, height_}};
}

bool NameLabel::operator==(NameLabel const& other) const
{
    return id_ == other.id_ && name_ == other.name_ && topLeft_ == other.topLeft_;
}

} // namespace director
