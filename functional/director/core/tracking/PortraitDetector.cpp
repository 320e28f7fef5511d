#include "director/PortraitDetector.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <sys/stat.h>

#include "director/CalibrationFile.h"
#include "director/CameraTraits.h"
#include "director/ObjectDetection.h"
#include "director/ObjectDetectionGlobal.h"
#include "director/Person.h"
#include "director/ProductProfiles.h"
#include "eventlog/jn_eventlog.h"
#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"

namespace director::detail {

namespace {

constexpr char const* portraitsDirectory = "/config/sysconfig";
constexpr char const* portraitsFile = "/config/sysconfig/portraits";

int tolerance(int width)
{
    return static_cast<int>(0.3 * width);
}

PortraitPosition positionOf(ObjectDetection const& d)
{
    return {d.getPosition().x, d.getPosition().y, static_cast<int>(d.getWidth())};
}

bool isDirectory(char const* logical)
{
    struct stat st {};
    return ::stat(kvpath::sysroot_path(logical).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One number of a line: its text and, when it fits, its value.
struct Number {
    std::string_view text;
    std::optional<long long> value;
};

// "x: 812, y: 240, w: 64, t: 3": the four numbers, or nothing for a line of
// another form.
std::optional<std::array<Number, 4>> parseLine(std::string const& line)
{
    static char const* const keys[] = {"x: ", ", y: ", ", w: ", ", t: "};
    std::array<Number, 4> numbers;
    char const* at = line.data();
    char const* const end = line.data() + line.size();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        std::string_view const key = keys[i];
        if (static_cast<std::size_t>(end - at) < key.size() || std::string_view(at, key.size()) != key)
            return std::nullopt;
        at += key.size();
        long long value = 0;
        auto const [next, ec] = std::from_chars(at, end, value);
        if (ec != std::errc() && ec != std::errc::result_out_of_range)
            return std::nullopt;
        numbers[i] = {std::string_view(at, static_cast<std::size_t>(next - at)),
                      ec == std::errc() ? std::optional<long long>(value) : std::nullopt};
        at = next;
    }
    if (at != end)
        return std::nullopt;
    return numbers;
}

// The file is written by the detector but anyone may edit it: a position
// off the sensor, a width that is no face's or an age past the upkeep's
// limit never became a portrait, and a number near the ends of an int
// overflows the comparisons. The positions are pixels of the product's
// primary camera, whose detections the detector compares. Empty when all
// four are in range.
std::string outOfRange(std::array<Number, 4> const& numbers)
{
    CameraTraits const& camera = korvaneConfig().getPrimaryCamera();
    struct Range {
        char const* name;
        int low;
        int high;
    } const ranges[] = {
        {"x", 0, camera.xResolution()},
        {"y", 0, camera.yResolution()},
        {"w", 1, camera.xResolution()},
        {"t", 0, PortraitDetector::maxPortraitAge - 1},
    };
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        Range const& r = ranges[i];
        std::optional<long long> const value = numbers[i].value;
        if (!value || *value < r.low || *value > r.high)
            return fmt::format("{} {} not within [{}, {}]", r.name, numbers[i].text, r.low, r.high);
    }
    return {};
}

} // namespace

bool PortraitPosition::isClose(PortraitPosition const& other, int limit) const
{
    return std::abs(x - other.x) < limit && std::abs(y - other.y) < limit && std::abs(w - other.w) < limit;
}

// --- one face track ----------------------------------------------------------

FaceData::FaceData(PortraitPosition p, int faceId, int tick, bool motion)
    : minimum(p), maximum(p), sumX(p.x), sumY(p.y), sumW(p.w), motionSamples(motion ? 1 : 0), samples(1),
      firstTick(tick), lastTick(tick), faceId(faceId)
{
}

double FaceData::inlierShare() const
{
    return static_cast<double>(samples - outliers) / samples;
}

bool FaceData::isTooManyOutliers() const
{
    return samples >= 1 && inlierShare() < 0.97;
}

bool FaceData::isTooMuchMotion() const
{
    return samples >= 1 && static_cast<double>(motionSamples) / samples > 0.2;
}

bool FaceData::isProbablyStoredPortrait(bool nearStored) const
{
    return status == 0 && nearStored && !isTooManyOutliers();
}

PortraitPosition FaceData::averagePosition() const
{
    if (samples == 0)
        return {};
    return {static_cast<int>(sumX / samples), static_cast<int>(sumY / samples), static_cast<int>(sumW / samples)};
}

PortraitPosition FaceData::maxPositionDiff() const
{
    PortraitPosition const mean = averagePosition();
    return {std::max(mean.x - minimum.x, maximum.x - mean.x), std::max(mean.y - minimum.y, maximum.y - mean.y),
            std::max(mean.w - minimum.w, maximum.w - mean.w)};
}

bool FaceData::isWithinLimit(PortraitPosition const& diff, int limit)
{
    return diff.x < limit && diff.y < limit && diff.w < limit;
}

void FaceData::addSample(PortraitPosition p, int tick, bool motion, bool nearStored)
{
    minimum = {std::min(minimum.x, p.x), std::min(minimum.y, p.y), std::min(minimum.w, p.w)};
    maximum = {std::max(maximum.x, p.x), std::max(maximum.y, p.y), std::max(maximum.w, p.w)};
    sumX += p.x;
    sumY += p.y;
    sumW += p.w;
    motionSamples += motion ? 1 : 0;
    lastTick = tick;
    ++samples;
    nearStoredPosition = nearStored;
    PortraitPosition const mean = averagePosition();
    int const off = std::max({std::abs(p.x - mean.x), std::abs(p.y - mean.y), std::abs(p.w - mean.w)});
    if (off >= tolerance(mean.w))
        ++outliers;
    updatePortraitStatus();
}

void FaceData::updatePortraitStatus()
{
    int const limit = static_cast<int>(0.9 * averagePosition().w);
    if (!isWithinLimit(maxPositionDiff(), limit)) {
        status = 1;
        return;
    }
    if (status == 0 && nearStoredPosition) {
        if (!isTooManyOutliers())
            status = 2;
        else if (isOld() && isNumerous())
            status = 1;
        return;
    }
    if (isOld() && isNumerous()) {
        if (isTooManyOutliers())
            status = 1;
        else if (isTooMuchMotion())
            status = 0;
        else
            status = 2;
    }
}

// --- the detector --------------------------------------------------------------

PortraitDetector::PortraitDetector(CameraTraits const& traits, std::list<Portrait> const& portraits,
                                   std::function<void()> saveToFile)
    : traits_(traits), portraits_(portraits), saveToFile_(std::move(saveToFile))
{
    while (portraits_.size() > maxPortraits)
        portraits_.pop_back();
    portraitsHash_ = makeHash();
    if (!saveToFile_)
        saveToFile_ = [this] { defaultSaveToFile(); };
}

std::list<Portrait> PortraitDetector::loadFromFile()
{
    std::list<Portrait> portraits;
    if (!isDirectory(portraitsDirectory))
        return portraits;
    // A dozen short lines; a FIFO or a device in the file's place is refused.
    std::istringstream in(kvpath::read_regular_file(portraitsFile, 64 * 1024).value_or(std::string()));
    std::string line;
    int number = 0;
    while (portraits.size() < maxPortraits && std::getline(in, line)) {
        ++number;
        std::optional<std::array<Number, 4>> const numbers = parseLine(line);
        if (!numbers)
            continue;
        if (std::string const problem = outOfRange(*numbers); !problem.empty()) {
            jn::eventlog("PortraitDetector: Skipped line {} of {}: {}\n", number, portraitsFile, problem);
            continue;
        }
        auto const value = [&](std::size_t i) { return static_cast<int>(*(*numbers)[i].value); };
        portraits.push_back(Portrait({value(0), value(1), value(2)}, -1, value(3)));
    }
    return portraits;
}

void PortraitDetector::defaultSaveToFile()
{
    if (!isDirectory(portraitsDirectory))
        return;
    std::string content;
    for (Portrait const& p : portraits_)
        content += fmt::format("x: {}, y: {}, w: {}, t: {}\n", p.position.x, p.position.y, p.position.w, p.age);
    writeFileAtomically(portraitsFile, content);
}

void PortraitDetector::processDetections(std::vector<ObjectDetectionGlobal> const& detections, BitGrid const& motion,
                                         int tick)
{
    for (ObjectDetectionGlobal const& d : detections)
        updateInternals(d.getDetection(), motion, tick);
    removeOutdatedFaceData(tick);
}

void PortraitDetector::updateInternals(ObjectDetection const& detection, BitGrid const& motion, int tick)
{
    PortraitPosition const p = positionOf(detection);
    bool const m = checkMotion(p, motion);
    auto it = faceData_.find(detection.getId());
    if (it == faceData_.end()) {
        faceData_.emplace(detection.getId(), FaceData(p, detection.getId(), tick, m));
        return;
    }
    FaceData& track = it->second;
    track.addSample(p, tick, m, isStoredPosition(p));
    if (track.status == 2 && !track.isStored)
        storePosition(track);
    else if (track.status == 1 && track.isStored)
        deletePosition(track);
}

void PortraitDetector::removeOutdatedFaceData(int tick)
{
    std::erase_if(faceData_, [tick](auto const& entry) { return entry.second.lastTick != tick; });
}

bool PortraitDetector::checkMotion(PortraitPosition const& p, BitGrid const& motion) const
{
    if (motion.get_width() == 0)
        return false;
    int const width = static_cast<int>(motion.get_width());
    int const height = static_cast<int>(motion.get_height());
    int const half = p.w / 2;
    int firstCol = width * (p.x - half) / traits_.xResolution();
    int lastCol = width * (p.x + half) / traits_.xResolution();
    int firstRow = height * (p.y - half) / traits_.yResolution();
    int lastRow = height * (p.y + half) / traits_.yResolution();
    motion.clamp(firstCol, firstRow);
    motion.clamp(lastCol, lastRow);
    if (firstRow > lastRow)
        return false;
    int cells = 0;
    int set = 0;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = firstCol; col <= lastCol; ++col) {
            ++cells;
            set += motion.get_cell(static_cast<std::size_t>(col), static_cast<std::size_t>(row));
        }
    }
    return cells > 0 && set * 10 > cells * 4;
}

bool PortraitDetector::isPortrait(ObjectDetection const& detection) const
{
    if (!enabled_)
        return false;
    auto it = faceData_.find(detection.getId());
    if (it != faceData_.end() && it->second.status != 0)
        return it->second.status == 2;
    return isStoredPosition(positionOf(detection));
}

bool PortraitDetector::isStoredPosition(PortraitPosition const& p) const
{
    return std::any_of(portraits_.begin(), portraits_.end(), [&](Portrait const& q) {
        return q.position.isClose(p, tolerance(std::min(q.position.w, p.w)));
    });
}

void PortraitDetector::storePosition(FaceData& track)
{
    removeClosePositions(track);
    portraits_.push_front(Portrait(track.averagePosition(), track.faceId, 0));
    if (portraits_.size() > maxPortraits) {
        int const dropped = portraits_.back().faceId;
        portraits_.pop_back();
        updateFaceDataIsStored(dropped, false);
    }
    track.isStored = true;
}

void PortraitDetector::removeClosePositions(FaceData const& track)
{
    PortraitPosition const mean = track.averagePosition();
    int const limit = tolerance(mean.w);
    for (auto it = portraits_.begin(); it != portraits_.end();) {
        if (it->position.isClose(mean, limit)) {
            updateFaceDataIsStored(it->faceId, false);
            it = portraits_.erase(it);
        } else {
            ++it;
        }
    }
}

void PortraitDetector::deletePosition(FaceData& track)
{
    auto it =
        std::find_if(portraits_.begin(), portraits_.end(), [&](Portrait const& p) { return p.faceId == track.faceId; });
    if (it == portraits_.end())
        return;
    portraits_.erase(it);
    track.isStored = false;
}

void PortraitDetector::removeOldPortraits()
{
    for (auto it = portraits_.begin(); it != portraits_.end();) {
        it->age = faceData_.count(it->faceId) ? 0 : it->age + 1;
        if (it->age >= maxPortraitAge)
            it = portraits_.erase(it);
        else
            ++it;
    }
}

unsigned PortraitDetector::makeHash() const
{
    unsigned hash = 0;
    for (Portrait const& p : portraits_)
        hash += static_cast<unsigned>(p.position.x) + static_cast<unsigned>(p.position.y) +
                static_cast<unsigned>(p.position.w) + static_cast<unsigned>(p.faceId) + static_cast<unsigned>(p.age);
    return hash;
}

void PortraitDetector::updateFile()
{
    unsigned const hash = makeHash();
    if (hash == portraitsHash_)
        return;
    saveToFile_();
    portraitsHash_ = hash;
}

FaceData* PortraitDetector::getFaceData(int faceId)
{
    auto it = faceData_.find(faceId);
    return it == faceData_.end() ? nullptr : &it->second;
}

void PortraitDetector::updateFaceDataIsStored(int faceId, bool flag)
{
    if (FaceData* data = getFaceData(faceId))
        data->isStored = flag;
}

// --- the rule ----------------------------------------------------------------

void RemovePortraits::onFaceDetect(std::vector<ObjectDetectionGlobal>& detections, int tick,
                                   std::vector<Person>& people)
{
    detector_.processDetections(detections, lastMotionGrid_, tick);
    updateTrackedPeople(people);
    std::erase_if(detections, [this](ObjectDetectionGlobal const& d) {
        if (!detector_.isPortrait(d.getDetection()))
            return false;
        if (Person* p = getTrackedPerson(d.getDetection().getId()))
            p->setConfidence(0);
        return true;
    });
}

void RemovePortraits::onMotionDetect(BitGrid const& grid, int, std::vector<Person>&)
{
    lastMotionGrid_ = grid;
}

void RemovePortraits::onTick(int tick, std::vector<Person>&)
{
    if (tick > 0 && tick % 600 == 0) {
        detector_.removeOldPortraits();
        detector_.updateFile();
    }
}

void RemovePortraits::updateTrackedPeople(std::vector<Person>& people)
{
    trackedPeople_.clear();
    for (Person& p : people)
        trackedPeople_[p.getFaceId()] = &p;
}

Person* RemovePortraits::getTrackedPerson(int faceId)
{
    auto it = trackedPeople_.find(faceId);
    return it == trackedPeople_.end() ? nullptr : it->second;
}

} // namespace director::detail
