// One tracked person as the director reports it to the application every
// tick: the corners of the person's box in the room, status flags, name label
// and identifiers.
#pragma once

#include <climits>
#include <string>

#include "director/FaceRecognitionStatus.h"
#include "director/Position.h"
#include "director/SensorArea.h"

namespace director {

// Keeps a person's box as two room corners, so it belongs to no camera until toSensorArea is given
// one. Only the label and user id have setters; the box, flags and numbers change only when the
// whole object is assigned.
class CameraTraits;

class RegionOfInterest {
public:
    RegionOfInterest() = default;
    // The top-left corner has the larger azimuth and elevation.
    RegionOfInterest(StandardCoordinate const& topLeft, StandardCoordinate const& bottomRight, bool speaking,
                     bool faceVisible, bool important, std::string const& label, std::string const& userId, int id,
                     int ticksSinceFacedetect);
    RegionOfInterest(StandardCoordinate const& topLeft, StandardCoordinate const& bottomRight, bool speaking,
                     bool faceVisible, bool important, std::string const& label, std::string const& userId, int id,
                     int ticksSinceFacedetect, FaceRecognitionStatus status, int faceId);

    bool isSpeaking() const { return speaking_; }
    bool isFaceVisible() const { return faceVisible_; }
    bool isImportant() const { return important_; }
    int getId() const { return id_; }
    int getFaceId() const { return faceId_; }
    int getTicksSinceFacedetect() const { return ticksSinceFacedetect_; }
    FaceRecognitionStatus getFaceRecStatus() const { return status_; }
    // Returns a copy, so the caller's string is unaffected by a later setLabel.
    std::string getLabel() const { return label_; }
    std::string getUserId() const { return userId_; }
    void setLabel(std::string const& label) { label_ = label; }
    void setUserId(std::string const& userId) { userId_ = userId; }

    StandardCoordinate const& topLeft() const { return topLeft_; }
    StandardCoordinate const& bottomRight() const { return bottomRight_; }
    // Taken from the top-left corner alone; the bottom-right corner's own distance has no effect
    // here.
    float distance() const { return topLeft_.distance(); }
    StandardCoordinate getCenterCoordinate() const;
    SensorArea toSensorArea(CameraTraits const& camera) const;

private:
    // Azimuth falls from this corner to the other, so extents are topLeft_ minus bottomRight_:
    // azimuths 10 and 4 give a width of 6.
    StandardCoordinate topLeft_;
    StandardCoordinate bottomRight_;
    bool speaking_ = false;
    bool faceVisible_ = false;
    bool important_ = false;
    std::string label_;
    std::string userId_;
    int id_ = -1;
    int faceId_ = -1;
    // The largest int reads as longest ago, so a default region fails a test such as under 10
    // ticks. Adding to it would overflow.
    int ticksSinceFacedetect_ = INT_MAX;
    FaceRecognitionStatus status_ = NotRequested;
};

} // namespace director
