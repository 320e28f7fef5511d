#include "director/ObjectDetection.h"

#include <cassert>

#include "director/Framing.h"
#include "director/ObjectDetectionGlobal.h"
#include "director/SaturatingCast.h"
#include "director/Trigonometry.h"

namespace director {

ObjectDetection::ObjectDetection(PixelPosition position, unsigned width, unsigned score, unsigned second)
    : ObjectDetection(Face, 0, position, width, score, second)
{
}

ObjectDetection::ObjectDetection(Type type, int id, PixelPosition position, unsigned width, unsigned score,
                                 unsigned second)
    : ObjectDetection(type, id, position, width, 0, score, second)
{
}

ObjectDetection::ObjectDetection(Type type, int id, PixelPosition position, unsigned width, int pose, unsigned score,
                                 unsigned second)
    : type_(type), id_(id), position_(position), width_(width), score_(score), second_(second), pose_(pose)
{
}

Rectangle ObjectDetection::getRectangle() const
{
    // The width comes from the detector; a box reaching past the image's
    // origin keeps its true (negative) start.
    unsigned const half = width_ / 2;
    return {Interval(detail::saturatingCast<int>(static_cast<double>(position_.x) - half), width_),
            Interval(detail::saturatingCast<int>(static_cast<double>(position_.y) - half), width_)};
}

ObjectDetectionGlobal ObjectDetection::toObjectDetectionGlobal(Framing const& framing) const
{
    switch (type_) {
    case Face: return detail::faceToObjectDetectionGlobal(*this, framing);
    case Body: return detail::bodyToObjectDetectionGlobal(*this, framing);
    }
    assert(false);
    return {};
}

} // namespace director
