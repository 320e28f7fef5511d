// One framing decision: which camera to show, where its picture is centred,
// how wide it is and how it is rolled, what kind of framing it is and for
// whom it was made.
//
// The centre is in the camera's own view and only the horizontal field of
// view is stored: every framing has the 16:9 shape of the output picture, so
// the vertical field of view follows from the width where it is needed.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "director/BoundingBox.h"
#include "director/CameraPosition.h"
#include "director/Crop.h"
#include "director/Position.h"
#include "director/RotatedRectangle.h"
#include "director/SensorArea.h"

namespace director {

class CameraTraits;

enum FramingType : int {
    NoType = 0,
    FullOverview = 1,
    LimitedOverview = 2,
    Widescope = 3,
    TraditionalCloseUp = 4,
    ConversationCloseUp = 5,
    ClusterCloseUp = 6,
    WhiteboardPreset = 7,
    CloseupPreset = 8,
    Manual = 9,
};

class Framing {
public:
    Framing(CameraCoordinate const& center, float hfov, CameraTraits const& camera, FramingType type, float rollAngle);
    // Wide enough that a 16:9 picture at that centre also shows vfov.
    Framing(CameraCoordinate const& center, float hfov, float vfov, CameraTraits const& camera, FramingType type);
    // Looking 8 m away.
    Framing(CameraPosition const& position, CameraTraits const& camera, FramingType type);
    Framing(CameraPosition const& position, float distance, CameraTraits const& camera, FramingType type);
    Framing(Crop const& crop, CameraTraits const& camera, FramingType type);
    // Takes over the rectangle's roll angle.
    Framing(RotatedRectangle const& rectangle, CameraTraits const& camera, FramingType type);

    static Framing const& UNDEFINED();
    // The camera's widest view from its default direction.
    static Framing fullOverview(CameraTraits const& camera);
    // The widest view inside the camera's view limits, when it has any.
    static Framing limitedOverview(CameraTraits const& camera);

    CameraCoordinate getCenter() const { return center_; }
    float getAzimuth() const { return center_.azimuth(); }
    float getElevation() const { return center_.elevation(); }
    float getDistance() const { return center_.distance(); }
    float getHorizontalFieldOfView() const { return hfov_; }
    float getVerticalFieldOfView() const;
    CameraTraits const& getCameraTraits() const { return *camera_; }
    char getCameraId() const;
    FramingType getFramingType() const { return type_; }
    std::string getFramingTypeAsString() const;
    float getTransitionTime() const { return transitionTime_; }
    std::vector<int> const& getSubjectIds() const { return subjectIds_; }
    float getRollAngle() const { return rollAngle_; }
    std::map<std::string, std::string> getDecisionData() const { return decisionData_; }

    bool isValid() const;
    // The roll angle was computed for the current centre.
    bool isAngleValid() const;

    // Azimuth grows to the left, so the left edge has the larger azimuth.
    float getLeftEdge() const;
    float getRightEdge() const;
    float getTopEdge() const;
    float getBottomEdge() const;
    float getZoomFactor() const;
    BoundingBox getBoundingBox() const;

    CameraPosition toCameraPosition() const;
    StandardCoordinate toStandardCoordinate() const;
    // The 16:9 crop on the camera's sensor. The crop, roll and bounds need a
    // camera that neither pans nor tilts.
    Crop toCrop() const;
    RotatedRectangle getRollCompensatedCrop() const;
    SensorArea boundingBox() const;
    // The same view of the room expressed for another camera.
    Framing transform(CameraTraits const& other) const;

    // The moves keep the roll angle and its centre, so the roll has to be
    // computed again afterwards.
    void move(float dAzimuth, float dElevation);
    void moveTo(float azimuth, float elevation);
    void zoomTo(float zoom);
    // Never wider than zoom 1.
    void adjustZoom(float factor);
    // Zooms and moves so that keep stays at the same place in the picture.
    void adjustZoom(float factor, StandardCoordinate const& keep);
    void setDistance(float distance);
    void setTransitionTime(float time) { transitionTime_ = time; }
    void setFramingType(FramingType type) { type_ = type; }
    void setSubjectIds(std::vector<int> const& ids) { subjectIds_ = ids; }
    void setDecisionData(std::string const& key, std::string const& value);
    void clearDecisionData() { decisionData_.clear(); }
    // Forces the framing inside what its camera can show.
    void enforceBounds();

    // Within a thousandth of a degree on the same camera.
    bool isEqual(Framing const& other) const;
    // Exact centre and width on the same camera; type, subjects, roll and
    // decision data play no part.
    bool operator==(Framing const& other) const;
    bool operator!=(Framing const& other) const { return !(*this == other); }

    // Compared after moving the other framing onto this one's camera: the
    // centre offsets relative to this framing's size and the relative zoom
    // difference are below the three limits.
    bool isSimilar(Framing const& other, float a, float b, float c) const;
    // So alike that cutting between them would look like a jump.
    bool isJumpCut(Framing const& other) const;
    bool isNearEqual(Framing const& other) const;
    bool isVeryNearEqual(Framing const& other) const;

    // The share of the framing's angular area inside the camera's picture.
    float ratioInsideSensor() const;
    // The order for picking the best of several candidates, one per camera.
    bool isBetterThan(Framing const& other) const;
    // Strictly inside; the cameras are not compared.
    bool contains(Framing const& other) const;

    // Outside the framing scaled about its centre; the vertical factor first.
    bool isOutsideFrame(StandardCoordinate const& p, float verticalScale, float horizontalScale) const;
    // Touches or crosses an edge.
    bool isOutsideFrame(BoundingBox const& box) const;
    bool isWellFramed(StandardCoordinate const& face, Framing const& previous) const;
    bool isWellFramed(BoundingBox const& box, Framing const& previous) const;
    bool isSignificantlyWider(Framing const& other) const;
    bool isSignificantlyTranslated(Framing const& other) const;

private:
    void setFromCrop(Crop const& crop);

    CameraCoordinate center_;
    float hfov_;
    // Not owned: the configuration's cameras outlive every framing.
    CameraTraits const* camera_;
    float transitionTime_ = 0.0f;
    FramingType type_;
    std::vector<int> subjectIds_;
    float rollAngle_;
    CameraCoordinate rollCenter_;
    std::map<std::string, std::string> decisionData_;
};

} // namespace director
