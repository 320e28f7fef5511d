// The geometric conversions of the director.
//
// Spherical and Cartesian forms, rotations, the step from the room to one
// camera's view and back, the projection of a camera's view onto its sensor
// and back through the lens model, and conversions between angular widths,
// pixel widths, fields of view and zoom factors. All functions are pure.
#pragma once

#include "director/Position.h"

namespace director {

class CameraTraits;
class Framing;
class ObjectDetection;
class ObjectDetectionGlobal;

namespace detail {

Vector3d toVector3d(SphericalCoordinate const& s);
// Azimuths lie within +-90 degrees: a vector behind the viewer folds to the
// front. The zero vector has NaN angles.
StandardCoordinate toSpherical(Vector3d const& v);
// By b about y, then a about x, then c about z (degrees).
Vector3d rotate(Vector3d const& v, float a, float b, float c);

CameraCoordinate standardCoordinateToCameraCoordinate(StandardCoordinate const& s, CameraTraits const& camera);
StandardCoordinate cameraCoordinateToStandardCoordinate(CameraCoordinate const& c, CameraTraits const& camera);

// azimuth and elevation are where the camera points, zoom its zoom factor. A
// point in the camera plane gives SensorPosition::FAR_OUTSIDE(); points behind
// the camera project mirrored.
SensorPosition cameraCoordinateToSensorPosition(CameraCoordinate const& c, CameraTraits const& camera, float azimuth,
                                                float elevation, float zoom);
// The inverse, with the distance at which the point is assumed to lie.
CameraCoordinate sensorPositionToCameraCoordinate(SensorPosition const& p, CameraTraits const& camera, float distance,
                                                  float azimuth, float elevation, float zoom);

// A detection in pixels of the framing's camera placed in the room, with its
// angular size. Every detection is taken as a face 0.12 m wide; a body as if
// its upper half were a face.
ObjectDetectionGlobal faceToObjectDetectionGlobal(ObjectDetection const& d, Framing const& framing);
ObjectDetectionGlobal bodyToObjectDetectionGlobal(ObjectDetection const& d, Framing const& framing);

// The crossing of the segments a1-a2 and b1-b2, or an undefined position for
// (nearly) parallel segments and lines that cross outside either segment.
SensorPosition calcLineIntersection(SensorPosition const& a1, SensorPosition const& a2, SensorPosition const& b1,
                                    SensorPosition const& b2);

// A face is 0.12 m wide.
float calcFaceDistanceFromAngularWidth(float width);
float calcFaceAngularWidth(float distance);

float pixelWidthToAngularWidth(CameraTraits const& camera, int pixels, float zoom);
float pixelWidthToAngularWidth(Framing const& framing, int pixels);
// The inverse of pixelWidthToAngularWidth at the framing's zoom.
int angularWidthToPixelWidth(Framing const& framing, float degrees);
// The pixel width of an angle centred on at, as the framing shows it.
int angularWidthToPixelWidth(Framing const& framing, CameraCoordinate const& at, float degrees);
int angularWidthToPixelWidth(Framing const& framing, StandardCoordinate const& at, float degrees);
float fovToZoomFactor(float focalLength, float sensorWidth, float fov);
float calcHfov(CameraTraits const& camera, float zoom);
// Of the 16:9 output picture.
float calcVfov(CameraTraits const& camera, float zoom);
float calcZoomFactorCloseup(CameraTraits const& camera, float zoom);
float calcReducedZoomFactorCloseup(CameraTraits const& camera, float zoom);
float calcConversationCloseupFov(float fov, float factor);

// The lean, in degrees, of a vertical room line through p on the picture,
// limited to the camera's roll-compensation range.
float calcVerticalRoomLineAngle(SensorPosition const& p, CameraTraits const& camera, float tilt, float distance);

void angleBetweenPoints(double x1, double y1, double z1, double x2, double y2, double z2, double* azimuth,
                        double* elevation, double* distance);
CameraCoordinate angleBetweenPoints(double x1, double y1, double z1, double x2, double y2, double z2);

double moveTowards(double current, double target, double speed, double elapsed);
bool isCoordinateInsideImage(PixelPosition const& p, CameraTraits const& camera);
// The width of a face at that position on the camera's widest picture, in
// normalised sensor units.
float calcFaceWidthOnSensor(StandardCoordinate const& position, CameraTraits const& camera);
// 1 at 0, 0 at reference / 2, -1 at reference, towards -2 beyond.
float sigmoidScore(float value, float reference);

} // namespace detail
} // namespace director
