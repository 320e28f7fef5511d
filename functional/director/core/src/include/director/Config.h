// The director's picture of the camera hardware: the product's cameras, the
// product kind, the rule that marks important people, and the calibration
// file in which per-camera corrections survive restarts.
//
// The calibration file holds for each camera, in index order, the lines
// "<id>-azimuth", "<id>-elevation", "<id>-roll" and "<id>-focal-length", each
// with a number of six decimals. Any key that setParameter accepts may appear
// in it, in any order.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "director/CameraTraits.h"
#include "director/SensorArea.h"
#include "director/VipCheck.h"

namespace director {

// The product kind, by the first product of each kind.
enum SystemType : int {
    VessaSystem = 1,   // two pan-tilt-zoom cameras
    TollekSystem = 2,  // a single wide camera
    KorvaneSystem = 3, // a wide camera and three tele cameras
    SkiltorSystem = 4, // a single wide camera
    FennigSystem = 5,  // a single wide camera
    TovrinSystem = 6,  // a single camera with its own framer
};

class Config {
public:
    static constexpr std::size_t maxCameras = 4;

    // An empty path means no calibration file.
    Config(SystemType type, std::vector<CameraTraits::Builder> const& builders, std::string const& path,
           detail::VipCheck const* vipCheck);

    std::size_t getCameraCount() const { return cameraCount_; }
    CameraTraits const& getCameraByIndex(std::size_t cameraIndex) const;
    CameraTraits const& getPrimaryCamera() const;
    // The id must name a configured camera.
    CameraTraits const& getCameraById(char id) const;
    SystemType getSystemType() const { return systemType_; }
    detail::VipCheck const* getVipCheck() const { return vipCheck_; }
    // One line per camera: angles, focal length and maximum zoom.
    std::string getParameters() const;

    // What a camera can physically have, ends included.
    struct ValueRange {
        float low;
        float high;
    };
    // The range of the value that the key changes (an angle, an offset, a
    // field of view, a focal length, a zoom), the same for every camera;
    // none for a key that changes no value.
    static std::optional<ValueRange> rangeOf(std::string const& key);

    // Changes one value of one camera, chosen by the key ("W-roll",
    // "right-azimuth", ...), and rewrites the file; a key containing "reset"
    // restores the profile and deletes the file. False for a key that names
    // no configured camera and for a value that is not a finite number in the
    // key's range (rangeOf), or a field of view whose focal length is not in
    // its own; nothing changes then, and the refusal is logged.
    bool setParameter(std::string const& key, float value);
    // Changes several values and rewrites the file once: all of them, or,
    // when one would be refused, none.
    bool setParameters(std::vector<std::pair<std::string, float>> const& values);
    void reset();
    // Restricts what overviews may show: the area on the primary camera,
    // mapped onto the others.
    void setViewLimits(SensorArea const& area);

    // Replays the file's lines through setParameter without saving; lines
    // that are not applied are logged. False when there is no file.
    bool loadFromFile();
    // True when the last loadFromFile() applied at least one of the file's
    // lines: a file of nothing usable calibrates nothing.
    bool calibratedFromFile() const { return calibratedFromFile_; }
    // False, with a log line, when the file could not be written.
    bool saveToFile();
    void deleteFile();

private:
    // The change of setParameter without the file.
    bool applyParameter(std::string const& key, float value);
    bool applyToCamera(std::size_t index, std::string const& key, float value);

    SystemType systemType_;
    // What "reset" returns to.
    std::vector<CameraTraits::Builder> builders_;
    std::array<CameraTraits, maxCameras> cameras_;
    std::size_t cameraCount_;
    std::string path_;
    bool calibratedFromFile_ = false;
    detail::VipCheck const* vipCheck_;
};

} // namespace director
