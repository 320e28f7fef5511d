// One caption with a person's name, placed in the output picture.
#pragma once

#include <string>

#include "director/Position.h"
#include "director/SensorArea.h"

namespace director {

class NameLabel {
public:
    // The name is one line, or two separated by a newline.
    NameLabel(std::string const& id, std::string const& name, SensorPosition const& topLeft, float width, float height,
              float textOffsetX, float textOffsetY);

    std::string const& id() const { return id_; }
    std::string const& name() const { return name_; }
    float width() const { return width_; }
    SensorPosition top_left_position() const { return topLeft_; }
    SensorPosition top_left_text_position() const;
    SensorPosition bottom_left_text_position() const;
    SensorArea sensor_area_estimate() const;

    // The same person, text and place; the sizes follow from those.
    bool operator==(NameLabel const& other) const;

private:
    std::string id_;
    std::string name_;
    SensorPosition topLeft_;
    float width_;
    float height_;
    float textOffsetX_;
    float textOffsetY_;
};

} // namespace director
