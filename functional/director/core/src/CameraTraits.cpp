/*
 * Describes one camera by its sensor, lens, mounting, movement ranges and zoom limits, and derives
 * the fields of view from these when it is constructed. The Builder can start from existing
 * traits; its setters replace values and return the builder, so calls can be chained. build() then
 * passes everything to the full constructor, which computes the derived values anew. Some setters
 * write the same default angles, so their order matters. The lens distortion is held by pointer
 * and has to outlive the traits that use it.
 */
#include "director/CameraTraits.h"

#include <cassert>

#include "director/Trigonometry.h"

namespace director {

namespace {

// A non-empty boundary area is kept this much inside, so that crops at the
// boundary do not touch it.
constexpr float boundaryShrink = 0.99f;

} // namespace

// A placeholder camera: the id '*' is what check_valid() refuses. The distortion points at the
// ZERO object, so it can be used without a null check.
CameraTraits::CameraTraits()
    : id_('*'), detectorXResolution_(0), detectorYResolution_(0), xResolution_(0), yResolution_(0), motionCols_(0),
      motionRows_(0), firstMotionPixelX_(0), firstMotionPixelY_(0), azimuthRange_(0.0f, 0.0f),
      elevationRange_(0.0f, 0.0f), roll_(0.0f), distortion_(&Distortion::ZERO()), focalLengthRange_(0.0f, 0.0f),
      pixelPitch_(0.0f), defaultAzimuth_(0.0f), defaultElevation_(0.0f), maxZoom_(0.0f), zoomFactorAtWide_(0.0f),
      extraHeadRoom_(0.0f), rollCompensationType_(NoRollCompensation)
{
}

// Takes the output resolution before the detector resolution, while the members are listed the
// other way round. All are plain ints, so the compiler does not notice a swap; keep build() in
// step with this order.
CameraTraits::CameraTraits(char id, Vector3d offset, int xResolution, int yResolution, int detectorXResolution,
                           int detectorYResolution, int motionCols, int motionRows, int firstMotionPixelX,
                           int firstMotionPixelY, Range azimuthRange, Range elevationRange, float roll,
                           Distortion const* distortion, Range focalLengthRange, float pixelPitch, float defaultAzimuth,
                           float defaultElevation, float maxZoom, float zoomFactorAtWide, float extraHeadRoom,
                           RollCompensationType type, CropConstraintsBoundary boundary,
                           CameraPosition fullOverviewPosition)
    : id_(id), offset_(offset), detectorXResolution_(detectorXResolution), detectorYResolution_(detectorYResolution),
      xResolution_(xResolution), yResolution_(yResolution), motionCols_(motionCols), motionRows_(motionRows),
      firstMotionPixelX_(firstMotionPixelX), firstMotionPixelY_(firstMotionPixelY), azimuthRange_(azimuthRange),
      elevationRange_(elevationRange), roll_(roll), distortion_(distortion), focalLengthRange_(focalLengthRange),
      pixelPitch_(pixelPitch), defaultAzimuth_(defaultAzimuth), defaultElevation_(defaultElevation), maxZoom_(maxZoom),
      zoomFactorAtWide_(zoomFactorAtWide), extraHeadRoom_(extraHeadRoom), rollCompensationType_(type),
      cropConstraintsBoundary_(boundary), fullOverviewPosition_(fullOverviewPosition)
{
    // The fields of view need the stored lens and sensor, so they come last.
    hFovRange_ = Range(detail::calcHfov(*this, zoomFactorAtWide_), detail::calcHfov(*this, maxZoom_));
    vFovRange_ = Range(detail::calcVfov(*this, zoomFactorAtWide_), detail::calcVfov(*this, maxZoom_));
    if (!cropConstraintsBoundary_.area.empty()) {
        cropConstraintsBoundary_.area.resize(boundaryShrink);
    }
}

// The exact comparison with 0 works because the single-value setters store one number as both
// ends: azimuth(10) gives the range 10 to 10. Zoom limits are not considered, so a fixed camera
// may still zoom digitally.
bool CameraTraits::fixed() const
{
    return azimuthRange_.length() == 0 && elevationRange_.length() == 0 && focalLengthRange_.length() == 0;
}

float CameraTraits::fixedAzimuth() const
{
    // Callers must know that the azimuth cannot move. With asserts compiled out, a moving camera
    // would yield the lower end of its range.
    assert(azimuthRange_.length() == 0);
    return azimuthRange_.min();
}

float CameraTraits::fixedElevation() const
{
    assert(elevationRange_.length() == 0);
    return elevationRange_.min();
}

CameraPosition CameraTraits::fixedPosition() const
{
    // Requires fixed azimuth and elevation but does not check the focal length. The wide zoom
    // factor goes in as optical zoom, with digital zoom 1.
    return CameraPosition(fixedAzimuth(), fixedElevation(), zoomFactorAtWide());
}

float CameraTraits::maxRollCompensation() const
{
    // Has no default label, so a compiler can warn when a new type is added without a case. The
    // assert below catches values outside the enumeration.
    switch (rollCompensationType_) {
    case NoRollCompensation: return 0.0f;
    case WideRollCompensation: return 10.0f;
    case NarrowRollCompensation: return 3.0f;
    }
    assert(false);
    return 0.0f;
}

// ---- Builder ----

CameraTraits::Builder::Builder(CameraTraits const& traits)
    : id_(traits.id_), offset_(traits.offset_), detectorXResolution_(traits.detectorXResolution_),
      detectorYResolution_(traits.detectorYResolution_), xResolution_(traits.xResolution_),
      yResolution_(traits.yResolution_), motionCols_(traits.motionCols_), motionRows_(traits.motionRows_),
      firstMotionPixelX_(traits.firstMotionPixelX_), firstMotionPixelY_(traits.firstMotionPixelY_),
      azimuthRange_(traits.azimuthRange_), elevationRange_(traits.elevationRange_), roll_(traits.roll_),
      distortion_(traits.distortion_), focalLengthRange_(traits.focalLengthRange_), pixelPitch_(traits.pixelPitch_),
      defaultAzimuth_(traits.defaultAzimuth_), defaultElevation_(traits.defaultElevation_), maxZoom_(traits.maxZoom_),
      zoomFactorAtWide_(traits.zoomFactorAtWide_), extraHeadRoom_(traits.extraHeadRoom_),
      rollCompensationType_(traits.rollCompensationType_), cropConstraintsBoundary_(traits.cropConstraintsBoundary_),
      fullOverviewPosition_(traits.fullOverviewPosition_)
{
}

CameraTraits::Builder& CameraTraits::Builder::id(char id)
{
    // Any id but '*' will do, as that one marks traits without an id.
    id_ = id;
    return *this;
}

CameraTraits::Builder& CameraTraits::Builder::offset(Vector3d const& offset)
{
    offset_ = offset;
    return *this;
}

CameraTraits::Builder& CameraTraits::Builder::detectorResolution(int x, int y)
{
    detectorXResolution_ = x;
    detectorYResolution_ = y;
    return *this;
}

CameraTraits::Builder& CameraTraits::Builder::resolution(int x, int y)
{
    xResolution_ = x;
    yResolution_ = y;
    return *this;
}

CameraTraits::Builder& CameraTraits::Builder::motionParams(int cols, int rows, int firstPixelX, int firstPixelY)
{
    motionCols_ = cols;
    motionRows_ = rows;
    firstMotionPixelX_ = firstPixelX;
    firstMotionPixelY_ = firstPixelY;
    return *this;
}

// A single angle fixes the axis and also becomes the default azimuth, replacing one set earlier by
// defaultPosition().
CameraTraits::Builder& CameraTraits::Builder::azimuth(float a)
{
    azimuthRange_ = Range(a, a);
    defaultAzimuth_ = a;
    return *this;
}

CameraTraits::Builder& CameraTraits::Builder::azimuth(float a, float b)
{
    // Leaves the default azimuth as it was: azimuth(10) followed by azimuth(-30, 30) still has 10
    // as the default. Use defaultPosition() to change it.
    azimuthRange_ = Range(a, b);
    return *this;
}

// Works as the single-value azimuth does: it fixes the axis and overwrites the default elevation.
CameraTraits::Builder& CameraTraits::Builder::elevation(float e)
{
    elevationRange_ = Range(e, e);
    defaultElevation_ = e;
    return *this;
}

CameraTraits::Builder& CameraTraits::Builder::elevation(float a, float b)
{
    // The default elevation is untouched and is not checked against the new range.
    elevationRange_ = Range(a, b);
    return *this;
}

CameraTraits::Builder& CameraTraits::Builder::focalLength(float f)
{
    // Gives a range of length 0, one of the three conditions that fixed() tests.
    focalLengthRange_ = Range(f, f);
    return *this;
}

CameraTraits::Builder& CameraTraits::Builder::focalLength(float a, float b)
{
    focalLengthRange_ = Range(a, b);
    return *this;
}

CameraTraits::Builder& CameraTraits::Builder::roll(float roll)
{
    roll_ = roll;
    return *this;
}

CameraTraits::Builder& CameraTraits::Builder::pixelPitch(float pitch)
{
    pixelPitch_ = pitch;
    return *this;
}

CameraTraits::Builder& CameraTraits::Builder::maxZoom(float zoom)
{
    maxZoom_ = zoom;
    return *this;
}

CameraTraits::Builder& CameraTraits::Builder::zoomFactorAtWide(float zoom)
{
    zoomFactorAtWide_ = zoom;
    return *this;
}

CameraTraits::Builder& CameraTraits::Builder::rollCompensation(RollCompensationType type)
{
    rollCompensationType_ = type;
    return *this;
}

CameraTraits::Builder& CameraTraits::Builder::distortion(Distortion const& distortion)
{
    // Stores the address and not a copy. The object must outlive the builder and all traits built
    // from it, so never pass a temporary.
    distortion_ = &distortion;
    return *this;
}

CameraTraits::Builder& CameraTraits::Builder::cropConstraintsBoundary(CropConstraintsBoundary const& boundary)
{
    // Kept as given; a non-empty area is shrunk when build() runs the constructor.
    cropConstraintsBoundary_ = boundary;
    return *this;
}

CameraTraits::Builder& CameraTraits::Builder::defaultPosition(float azimuth, float elevation)
{
    // Call this after the single-value azimuth and elevation setters, which would otherwise
    // overwrite it.
    defaultAzimuth_ = azimuth;
    defaultElevation_ = elevation;
    return *this;
}

CameraTraits::Builder& CameraTraits::Builder::fullOverviewPosition(CameraPosition const& position)
{
    // Stored independently: later changes to ranges or default angles do not move it.
    fullOverviewPosition_ = position;
    return *this;
}

CameraTraits::Builder& CameraTraits::Builder::extraHeadRoom(float headRoom)
{
    extraHeadRoom_ = headRoom;
    return *this;
}

bool CameraTraits::Builder::check_valid() const
{
    // Covers the id, both ends of the focal length and the pixel pitch. Resolutions and zoom
    // limits are not checked, so a caller has to set them itself.
    return id_ != '*' && focalLengthRange_.min() != unset && focalLengthRange_.max() != unset && pixelPitch_ != unset;
}

CameraTraits CameraTraits::Builder::build() const
{
    // The check exists only in builds with asserts, so a caller with uncertain input should ask
    // check_valid() first.
    assert(check_valid());
    return CameraTraits(id_, offset_, xResolution_, yResolution_, detectorXResolution_, detectorYResolution_,
                        motionCols_, motionRows_, firstMotionPixelX_, firstMotionPixelY_, azimuthRange_,
                        elevationRange_, roll_, distortion_, focalLengthRange_, pixelPitch_, defaultAzimuth_,
                        defaultElevation_, maxZoom_, zoomFactorAtWide_, extraHeadRoom_, rollCompensationType_,
                        cropConstraintsBoundary_, fullOverviewPosition_);
}

void CameraTraits::Builder::build(CameraTraits& target) const
{
    // The new traits are complete before the assignment, and the builder holds its own values, so
    // target may be the very traits the builder was made from.
    target = build();
}

} // namespace director
