#include "director/PresetHolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "director/Logger.h"
#include "director/Person.h"
#include "director/Position.h"
#include "director/ProductProfiles.h"
#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"

namespace director::detail {

namespace {

constexpr char const* presetsDirectory = "/config/sysconfig";
constexpr char const* presetsFile = "/config/sysconfig/closeup_presets";

CameraTraits const* findCamera(Config const& config, char id)
{
    for (std::size_t i = 0; i < config.getCameraCount(); ++i) {
        if (config.getCameraByIndex(i).cameraId() == id) {
            return &config.getCameraByIndex(i);
        }
    }
    return nullptr;
}

// A preset's direction and field of view are the quantities the camera
// configuration keeps for a lens, in the same degrees, so they have its
// ranges: a direction in front of the camera, a field of view short of a
// half sphere.
struct Checked {
    char const* name;
    char const* kind;
    float value;
};

std::string outOfRange(std::initializer_list<Checked> values)
{
    for (Checked const& c : values) {
        Config::ValueRange const range = *Config::rangeOf(c.kind);
        if (c.value < range.low || c.value > range.high) {
            return fmt::format("{} {} not within [{}, {}]", c.name, c.value, range.low, range.high);
        }
    }
    return {};
}

} // namespace

PresetHolder::PresetHolder(Logger& logger) : logger_(logger) {}

void PresetHolder::add(Framing const& framing)
{
    if (!framing.isValid()) {
        return;
    }
    std::unique_ptr<Preset> preset = createPreset(framing);
    Framing const f = preset->getFraming();
    float const azimuth = f.getAzimuth();
    float const elevation = f.getElevation();
    float const distance = f.getDistance();
    float const hfov = f.getHorizontalFieldOfView();
    char const lens = f.getCameraId();
    std::string_view const type =
        preset->getType() == FramingType::CloseupPreset ? "CloseupPreset" : "WhiteboardPreset";
    presets_.push_back(std::move(preset));
    logger_.print_info("PresetHolder: Added preset: pos:({:.2f}, {:.2f}, {:.2f}), hfov: {:.2f}, lens: {}, "
                       "type: {}",
                       fmt::format_args(fmt::make_format_args(azimuth, elevation, distance, hfov, lens, type)));
}

std::unique_ptr<Preset> PresetHolder::createPreset(Framing const& framing)
{
    if (framing.getFramingType() == FramingType::CloseupPreset) {
        return std::make_unique<director::detail::CloseupPreset>(
            Framing(framing.getCenter(), framing.getHorizontalFieldOfView(), framing.getCameraTraits(),
                    FramingType::CloseupPreset, 0.0f));
    }
    return std::make_unique<director::detail::WhiteboardPreset>(
        Framing(framing.getCenter(), framing.getHorizontalFieldOfView(), framing.getCameraTraits(),
                FramingType::WhiteboardPreset, 0.0f));
}

void PresetHolder::clear(FramingType type)
{
    std::erase_if(presets_, [type](std::unique_ptr<Preset> const& p) { return p->getType() == type; });
}

bool PresetHolder::isInsidePreset(Person const& person) const
{
    return std::any_of(presets_.begin(), presets_.end(),
                       [&person](auto const& p) { return p->includesPerson(person); });
}

Framing PresetHolder::getPreset(Person const& person) const
{
    for (auto const& p : presets_) {
        if (p->includesPerson(person)) {
            return p->getFraming();
        }
    }
    return Framing::UNDEFINED();
}

void PresetHolder::loadCloseupPresetsFromFile()
{
    clear(FramingType::CloseupPreset);

    struct stat st {};
    if (::stat(kvpath::sysroot_path(presetsDirectory).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return;
    }
    // A FIFO or a device in the file's place is refused rather than read.
    std::optional<std::string> const content = kvpath::read_regular_file(presetsFile, 64 * 1024);
    if (!content) {
        return;
    }
    std::istringstream in(*content);

    Config const& config = korvaneConfig();
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        float pan = 0.0f;
        float tilt = 0.0f;
        float dist = 0.0f;
        float hfov = 0.0f;
        char lens = 0;
        if (std::sscanf(line.c_str(), "pan: %f, tilt: %f, dist: %f, hfov: %f, lens: %c\n", &pan, &tilt, &dist, &hfov,
                        &lens) != 5) {
            continue;
        }
        // The file is edited by hand: a value the geometry cannot use must
        // not become a preset that frames nothing or stops the program.
        std::string problem;
        CameraTraits const* camera = findCamera(config, lens);
        if (!std::isfinite(pan) || !std::isfinite(tilt) || !std::isfinite(dist) || !std::isfinite(hfov)) {
            problem = "value not finite";
        } else if (dist <= 0.0f) {
            problem = "distance not above 0";
        } else if (dist > largestRoomDistance) {
            problem = fmt::format("distance {} above {}", dist, largestRoomDistance);
        } else if (camera == nullptr) {
            problem = "unknown lens";
        } else {
            problem = outOfRange({{"pan", "azimuth", pan}, {"tilt", "elevation", tilt}, {"hfov", "hfov", hfov}});
        }
        if (!problem.empty()) {
            std::string_view const path = presetsFile;
            std::string_view const reason = problem;
            logger_.print_error("PresetHolder: Skipped line {} of {}: {}",
                                fmt::format_args(fmt::make_format_args(number, path, reason)));
            continue;
        }
        add(Framing(CameraCoordinate(pan, tilt, dist), hfov, *camera, FramingType::CloseupPreset, 0.0f));
    }
}

} // namespace director::detail
