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

} // namespace

bool AudioTrackerOffset::loadFromFile()
{
    bool found = false;
    auto onEntry = [&](std::string const& key, float value) {
        float* target = key == "azimuth" ? &azimuth : key == "elevation" ? &elevation : nullptr;
        if (target == nullptr) {
            return;
        }
        // A non-finite offset would make every corrected estimate NaN.
        if (!std::isfinite(value)) {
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
