#include "director/Config.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <unistd.h>

#include <fmt/format.h>

#include "director/CalibrationFile.h"
#include "director/Trigonometry.h"
#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"
#include "kvpath/sysroot.h"

namespace director {

namespace {

// Where a view-limit corner is assumed to lie when it is carried from the
// primary camera to another, metres.
constexpr float viewLimitDistance = 3.0f;

struct CameraPrefix {
    char const* word;
    char const* letter;
    char id;
};

// In the order they are tested.
constexpr CameraPrefix cameraPrefixes[] = {
    {"right", "R-", 'R'},
    {"center", "C-", 'C'},
    {"left", "L-", 'L'},
    {"wide", "W-", 'W'},
};

bool startsWith(std::string const& s, char const* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

bool contains(std::string const& s, char const* part)
{
    return s.find(part) != std::string::npos;
}

// What a camera can have, by the kind of value a key changes, in the order
// in which the kinds are looked for in a key (a key naming two kinds is the
// first one's). The values come from the codec, the console, the EEPROM and
// the file, and a bad one would be replayed from the file at every start.
enum class Kind { Azimuth, Elevation, Roll, HorizontalOffset, DepthOffset, Hfov, FocalLength, MaxZoom };

struct KindRange {
    char const* word;
    Kind kind;
    Config::ValueRange range;
};

constexpr KindRange kindRanges[] = {
    // Degrees. A lens looks out of the front of its housing, never behind it.
    {"azimuth", Kind::Azimuth, {-90.0f, 90.0f}},
    // Degrees, up to straight up or down.
    {"elevation", Kind::Elevation, {-90.0f, 90.0f}},
    // Degrees; a lens may be mounted upside down.
    {"roll", Kind::Roll, {-180.0f, 180.0f}},
    // Metres from the housing's reference point: no housing is wider.
    {"horizontal-offset", Kind::HorizontalOffset, {-1.0f, 1.0f}},
    {"depth-offset", Kind::DepthOffset, {-1.0f, 1.0f}},
    // Degrees across the undistorted picture, short of a half sphere; the
    // focal length it turns into must be one as well.
    {"hfov", Kind::Hfov, {1.0f, 170.0f}},
    // Metres: the shortest lens of a small sensor to a long tele. Both ends
    // have six decimals, as the file writes them, so a saved value never
    // rounds out of the range.
    {"focal-length", Kind::FocalLength, {0.001f, 0.1f}},
    // Zoom 1 is the whole sensor; the longest zoom lens of any profile is
    // just under 10.
    {"max-zoom", Kind::MaxZoom, {1.0f, 10.0f}},
};

KindRange const* kindOf(std::string const& key)
{
    for (KindRange const& k : kindRanges) {
        if (contains(key, k.word)) {
            return &k;
        }
    }
    return nullptr;
}

bool within(float value, Config::ValueRange const& range)
{
    return std::isfinite(value) && value >= range.low && value <= range.high;
}

} // namespace

std::optional<Config::ValueRange> Config::rangeOf(std::string const& key)
{
    KindRange const* const kind = kindOf(key);
    if (kind == nullptr) {
        return std::nullopt;
    }
    return kind->range;
}

Config::Config(SystemType type, std::vector<CameraTraits::Builder> const& builders, std::string const& path,
               detail::VipCheck const* vipCheck)
    : systemType_(type), builders_(builders), cameraCount_(std::min(builders.size(), maxCameras)), path_(path),
      vipCheck_(vipCheck)
{
    for (std::size_t i = 0; i < cameraCount_; ++i) {
        cameras_[i] = builders_[i].build();
    }
}

CameraTraits const& Config::getCameraByIndex(std::size_t cameraIndex) const
{
    std::size_t const cameraCount = cameraCount_;
    assert(cameraIndex < cameraCount);
    return cameras_[cameraIndex];
}

CameraTraits const& Config::getPrimaryCamera() const
{
    return getCameraByIndex(0);
}

CameraTraits const& Config::getCameraById(char id) const
{
    for (std::size_t i = 0; i < cameraCount_; ++i) {
        if (cameras_[i].cameraId() == id) {
            return cameras_[i];
        }
    }
    assert(false);
    return cameras_[0];
}

std::string Config::getParameters() const
{
    std::string text;
    for (std::size_t i = 0; i < cameraCount_; ++i) {
        CameraTraits const& c = cameras_[i];
        text += fmt::format("{}: az: {:.2f}, el: {:.2f}, ro: {:.2f}, focal-length: {:.5f}, max-zoom: {:.3f}\n",
                            c.cameraId(), c.fixedAzimuth(), c.fixedElevation(), c.fixedRoll(), c.focalLengthAtWide(),
                            c.maxZoom());
    }
    return text;
}

bool Config::setParameter(std::string const& key, float value)
{
    if (contains(key, "reset")) {
        reset();
        if (!path_.empty()) {
            deleteFile();
        }
        return true;
    }
    if (!applyParameter(key, value)) {
        return false;
    }
    // The camera has the value now: a file that cannot follow is logged where
    // the write failed and does not undo the change.
    saveToFile();
    return true;
}

bool Config::setParameters(std::vector<std::pair<std::string, float>> const& values)
{
    // A calibration is a set of values that belong together: one that the
    // cameras refuse leaves them, and the file, as they were.
    std::array<CameraTraits, maxCameras> const before = cameras_;
    for (auto const& [key, value] : values) {
        if (contains(key, "reset") || !applyParameter(key, value)) {
            cameras_ = before;
            return false;
        }
    }
    saveToFile();
    return true;
}

bool Config::applyParameter(std::string const& key, float value)
{
    char id = 0;
    for (CameraPrefix const& prefix : cameraPrefixes) {
        if (startsWith(key, prefix.word) || startsWith(key, prefix.letter)) {
            id = prefix.id;
            break;
        }
    }
    for (std::size_t i = 0; id != 0 && i < cameraCount_; ++i) {
        if (cameras_[i].cameraId() == id) {
            return applyToCamera(i, key, value);
        }
    }
    return false;
}

bool Config::applyToCamera(std::size_t index, std::string const& key, float value)
{
    CameraTraits const& camera = cameras_[index];
    CameraTraits::Builder builder(camera);
    KindRange const* const kind = kindOf(key);
    if (kind == nullptr) {
        cameras_[index] = builder.build();
        return true;
    }
    if (!within(value, kind->range)) {
        jn::eventlog("Config: refused {} {}: not within [{}, {}]", key, value, kind->range.low, kind->range.high);
        return false;
    }
    Vector3d const offset = camera.offset();
    switch (kind->kind) {
    case Kind::Azimuth: builder.azimuth(value); break;
    case Kind::Elevation: builder.elevation(value); break;
    case Kind::Roll: builder.roll(value); break;
    case Kind::HorizontalOffset: builder.offset({value, offset.y(), offset.z()}); break;
    case Kind::DepthOffset: builder.offset({offset.x(), offset.y(), value}); break;
    case Kind::Hfov: {
        // The focal length at which the undistorted sensor width spans value.
        float const width = camera.undistort({1.0f, 0.0f}).x * camera.sensorWidth();
        float const focalLength =
            camera.focalLengthAtWide() * detail::fovToZoomFactor(camera.focalLengthAtWide(), width, value);
        ValueRange const& focalRange = kindOf("focal-length")->range;
        if (!within(focalLength, focalRange)) {
            jn::eventlog("Config: refused {} {}: its focal length {} is not within [{}, {}]", key, value, focalLength,
                         focalRange.low, focalRange.high);
            return false;
        }
        builder.focalLength(focalLength);
        break;
    }
    case Kind::FocalLength: builder.focalLength(value); break;
    case Kind::MaxZoom: builder.maxZoom(value); break;
    }
    cameras_[index] = builder.build();
    return true;
}

void Config::reset()
{
    for (std::size_t i = 0; i < cameraCount_; ++i) {
        cameras_[i] = builders_[i].build();
    }
}

void Config::setViewLimits(SensorArea const& area)
{
    if (cameraCount_ == 0) {
        return;
    }
    CameraTraits& primary = cameras_[0];
    primary.setViewLimits(area);
    for (std::size_t i = 1; i < cameraCount_; ++i) {
        CameraTraits& camera = cameras_[i];
        // Limits from the codec are carried over through each camera's fixed
        // pointing; a camera that pans or tilts has none, so it keeps the
        // limits it had rather than failing on the codec's command.
        if (!primary.fixed() || !camera.fixed()) {
            continue;
        }
        auto map = [&](float x, float y) {
            return SensorPosition(x, y)
                .toCameraCoordinate(primary, viewLimitDistance)
                .toStandardCoordinate(primary)
                .toCameraCoordinate(camera)
                .toSensorPosition(camera);
        };
        SensorPosition const topLeft = map(area.left(), area.top());
        SensorPosition const bottomRight = map(area.right(), area.bottom());
        SensorPosition const topRight = map(area.right(), area.top());
        SensorPosition const bottomLeft = map(area.left(), area.bottom());
        // The inner box of the four corners; y grows downwards.
        SensorPosition const innerTopLeft(std::max(topLeft.x, bottomLeft.x), std::max(topLeft.y, topRight.y));
        SensorPosition const innerBottomRight(std::min(bottomRight.x, topRight.x),
                                              std::min(bottomRight.y, bottomLeft.y));
        camera.setViewLimits(SensorArea(innerTopLeft, innerBottomRight));
    }
}

bool Config::loadFromFile()
{
    if (path_.empty()) {
        return false;
    }
    // The replayed keys must neither rewrite nor delete the file they come from.
    std::string const path = path_;
    path_.clear();
    calibratedFromFile_ = false;
    bool const opened = detail::readCalibrationFile(
        path,
        [&](std::string const& key, float value) {
            if (setParameter(key, value)) {
                calibratedFromFile_ = true;
            } else {
                jn::eventlog("Config: ignoring line {} {} of {}", key, value, path);
            }
        },
        [&](std::string const& line) { jn::eventlog("Config: ignoring line \"{}\" of {}", line, path); });
    path_ = path;
    return opened;
}

bool Config::saveToFile()
{
    if (path_.empty()) {
        return true;
    }
    std::string content;
    for (std::size_t i = 0; i < cameraCount_; ++i) {
        CameraTraits const& c = cameras_[i];
        content += fmt::format("{}-azimuth {:f}\n", c.cameraId(), c.fixedAzimuth());
        content += fmt::format("{}-elevation {:f}\n", c.cameraId(), c.fixedElevation());
        content += fmt::format("{}-roll {:f}\n", c.cameraId(), c.fixedRoll());
        content += fmt::format("{}-focal-length {:f}\n", c.cameraId(), c.focalLengthAtWide());
    }
    return detail::writeFileAtomically(path_, content);
}

void Config::deleteFile()
{
    if (path_.empty()) {
        return;
    }
    if (::unlink(kvpath::sysroot_path(path_).c_str()) != 0 && errno != ENOENT) {
        jn::eventlog("Config: could not delete {}: {}", path_, std::strerror(errno));
    }
}

} // namespace director
