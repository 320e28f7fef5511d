#include "director/ObjectDetectionGlobal.h"

#include "director/Trigonometry.h"

namespace director {

namespace {

constexpr char noCamera = -1;
constexpr float defaultSize = 2.0f;
PixelPosition const nowhere{-1, -1};

} // namespace

ObjectDetectionGlobal::ObjectDetectionGlobal() : ObjectDetectionGlobal(0.0f, 0.0f, defaultSize, 0, 0, noCamera) {}

ObjectDetectionGlobal::ObjectDetectionGlobal(float azimuth, float elevation, float angularSize, unsigned score,
                                             unsigned second, char cameraId)
    : ObjectDetectionGlobal(azimuth, elevation, angularSize, score, nowhere, cameraId, second)
{
}

ObjectDetectionGlobal::ObjectDetectionGlobal(float azimuth, float elevation, float angularSize, unsigned score,
                                             PixelPosition position, char cameraId, unsigned second)
    : position_(azimuth, elevation, detail::calcFaceDistanceFromAngularWidth(angularSize)), angularSize_(angularSize),
      detection_(position, 0, score, second), cameraId_(cameraId)
{
}

ObjectDetectionGlobal::ObjectDetectionGlobal(StandardCoordinate const& position, float angularSize,
                                             ObjectDetection const& detection, char cameraId)
    : position_(position), angularSize_(angularSize), detection_(detection), cameraId_(cameraId)
{
}

bool ObjectDetectionGlobal::operator==(ObjectDetectionGlobal const& other) const
{
    return position_.azimuth() == other.position_.azimuth() && position_.elevation() == other.position_.elevation() &&
           angularSize_ == other.angularSize_;
}

float ObjectDetectionGlobal::leftEdge() const
{
    return position_.azimuth() + angularSize_ / 2;
}

float ObjectDetectionGlobal::rightEdge() const
{
    return position_.azimuth() - angularSize_ / 2;
}

float ObjectDetectionGlobal::topEdge() const
{
    return position_.elevation() + angularSize_ / 2;
}

float ObjectDetectionGlobal::bottomEdge() const
{
    return position_.elevation() - angularSize_ / 2;
}

} // namespace director
