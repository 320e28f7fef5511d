// What a detector reports on one camera image, in pixels.
#pragma once

#include <cstdint>

#include "director/Position.h"
#include "director/Rectangle.h"

namespace director {

class Framing;
class ObjectDetectionGlobal;

class ObjectDetection {
public:
    enum Type : std::int32_t {
        Face = 0,
        Body = 1, // the upper body
    };

    ObjectDetection() = default;
    ObjectDetection(PixelPosition position, unsigned width, unsigned score, unsigned second);
    ObjectDetection(Type type, int id, PixelPosition position, unsigned width, unsigned score, unsigned second);
    ObjectDetection(Type type, int id, PixelPosition position, unsigned width, int pose, unsigned score,
                    unsigned second);

    Type getType() const { return type_; }
    int getId() const { return id_; }
    PixelPosition const& getPosition() const { return position_; }
    unsigned getWidth() const { return width_; }
    unsigned getScore() const { return score_; }
    unsigned getSecondValue() const { return second_; }
    int getPose() const { return pose_; }
    bool isUnchanged() const { return unchanged_; }
    void setUnchanged(bool unchanged) { unchanged_ = unchanged; }

    // The square of side width centred on the detection.
    Rectangle getRectangle() const;
    // Placed in the room through the framing that was on screen when the
    // detection was made.
    ObjectDetectionGlobal toObjectDetectionGlobal(Framing const& framing) const;

private:
    Type type_ = Face;
    int id_ = 0;
    PixelPosition position_;
    unsigned width_ = 0;
    unsigned score_ = 0;
    // Only the multi-camera director reads it, comparing detections.
    unsigned second_ = 0;
    int pose_ = 0;
    // Set by the detection filter on a repeat of the previous report.
    bool unchanged_ = false;
};

} // namespace director
