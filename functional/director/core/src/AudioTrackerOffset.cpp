#include "director/AudioTrackerOffset.h"

#include <cmath>
#include <string>

#include <sys/stat.h>

#include <fmt/format.h>

#include "director/CalibrationFile.h"
#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"
#include "kvpath/sysroot.h"

namespace director {

namespace {

constexpr char directory[] = "/config/sysconfig";
constexpr char fileName[] = "/config/sysconfig/audiotracking";

// An azimuth lies within half a turn either way and an elevation within a
// quarter turn; a correction beyond that is no angle the tracker can use.
constexpr float maxAzimuth = 180.0f;
constexpr float maxElevation = 90.0f;

} // namespace

bool AudioTrackerOffset::loadFromFile()
{
    bool found = false;
    auto onEntry = [&](std::string const& key, float value) {
        float* target = key == "azimuth" ? &azimuth : key == "elevation" ? &elevation : nullptr;
        if (target == nullptr) {
            return;
        }
        // A non-finite offset would make every corrected estimate NaN, and
        // one outside the angle's range would throw every estimate off the
        // room; either would be written back as it is.
        float const limit = target == &azimuth ? maxAzimuth : maxElevation;
        if (!(std::fabs(value) <= limit)) {
            jn::eventlog("Ignoring {} {} in {}", key, value, fileName);
            return;
        }
        *target = value;
        found = true;
    };
    detail::readCalibrationFile(fileName, onEntry, [](std::string const&) {});
    return found;
}

bool AudioTrackerOffset::saveToFile()
{
    struct stat st;
    if (::stat(kvpath::sysroot_path(directory).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    return detail::writeFileAtomically(fileName, fmt::format("azimuth {:f}\nelevation {:f}\n", azimuth, elevation));
}

bool AudioTrackerOffset::reset()
{
    azimuth = 0.0f;
    elevation = 0.0f;
    return saveToFile();
}

} // namespace director
