#include "director/RegionOfInterest.h"

namespace director {

RegionOfInterest::RegionOfInterest(StandardCoordinate const& topLeft, StandardCoordinate const& bottomRight,
                                   bool speaking, bool faceVisible, bool important, std::string const& label,
                                   std::string const& userId, int id, int ticksSinceFacedetect)
    : RegionOfInterest(topLeft, bottomRight, speaking, faceVisible, important, label, userId, id, ticksSinceFacedetect,
                       NotRequested, -1)
{
}

RegionOfInterest::RegionOfInterest(StandardCoordinate const& topLeft, StandardCoordinate const& bottomRight,
                                   bool speaking, bool faceVisible, bool important, std::string const& label,
                                   std::string const& userId, int id, int ticksSinceFacedetect,
                                   FaceRecognitionStatus status, int faceId)
    : topLeft_(topLeft), bottomRight_(bottomRight), speaking_(speaking), faceVisible_(faceVisible),
      important_(important), label_(label), userId_(userId), id_(id), faceId_(faceId),
      ticksSinceFacedetect_(ticksSinceFacedetect), status_(status)
{
}

StandardCoordinate RegionOfInterest::getCenterCoordinate() const
{
    return {(topLeft_.azimuth() + bottomRight_.azimuth()) / 2, (topLeft_.elevation() + bottomRight_.elevation()) / 2,
            (topLeft_.distance() + bottomRight_.distance()) / 2};
}

SensorArea RegionOfInterest::toSensorArea(CameraTraits const& camera) const
{
    return {topLeft_.toSensorPosition(camera), bottomRight_.toSensorPosition(camera)};
}

} // namespace director
