#include "scenario/ScenarioPlayer.h"

#include <algorithm>
#include <cmath>

#include "director/CameraTraits.h"
#include "director/Framing.h"
#include "director/ObjectDetection.h"
#include "director/ProductProfiles.h"
#include "scenario/PinholeLens.h"
#include "scenario/StatisticsScene.h"

namespace scenario {

namespace {

enum class Stream : std::uint64_t { Face = 1, Audio = 2, Motion = 3 };

std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Random numbers that depend only on what they describe; the standard
// library's distributions differ between implementations, these do not.
class Draw {
public:
    Draw(std::uint64_t seed, Stream stream, std::uint64_t who, ScenarioPlayer::Time t, char camera)
        : state_(mix(mix(mix(mix(mix(seed) ^ static_cast<std::uint64_t>(stream)) ^ who) ^
                         static_cast<std::uint64_t>(t.count())) ^
                     static_cast<unsigned char>(camera)))
    {
    }

    // In [0, 1).
    double uniform()
    {
        state_ = mix(state_);
        return static_cast<double>(state_ >> 11) * 0x1.0p-53;
    }

    double gauss()
    {
        double const u = 1.0 - uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * uniform());
    }

private:
    std::uint64_t state_;
};

double seconds(ScenarioPlayer::Time t)
{
    return static_cast<double>(t.count()) / 1000.0;
}

constexpr float detectorSquarePerFace = 7.0f / 6.0f;

// Faster than this a person counts as walking and shows in the motion grid.
constexpr double walkingSpeed = 0.2;

// Every camera is seen through the stand-ins' own pinhole model, so that
// the detections owe nothing to the director's geometry: the board's lenses
// as the board mounts them, other cameras (the motorised ones of a
// multi-camera system) placed where the camera says it is and pointed and
// zoomed as its full overview holds it.
PinholeLens lensOf(director::CameraTraits const& camera)
{
    static constexpr char order[] = "WRCL";
    for (int i = 0; i < 4; ++i)
        if (camera.cameraId() == order[i] && &camera == &director::korvaneConfig().getCameraById(order[i]))
            return PinholeLens::board(i);
    director::Framing const view = director::Framing::fullOverview(camera);
    director::Vector3d const& offset = camera.offset();
    PinholeLens::Mount const mount{offset.x(),        offset.z(),          offset.y(),
                                   view.getAzimuth(), view.getElevation(), camera.fixedRoll()};
    double const halfFov = view.getHorizontalFieldOfView() / 2 * 3.14159265358979323846 / 180;
    double const sensorWidth = camera.sensorWidth();
    return PinholeLens(mount, sensorWidth / 2 / std::tan(halfFov), sensorWidth, camera.sensorAspectRatio());
}

// Where a face is on the sensor and how wide it is there, in units of the
// sensor's half-width; none when the camera does not see it.
struct OnSensor {
    director::SensorPosition centre;
    float width = 0;
};

std::optional<OnSensor> seenBy(PinholeLens const& lens, Point const& face, Room const& room)
{
    auto const centre = lens.project(face, room);
    if (!centre)
        return std::nullopt;
    return OnSensor{director::SensorPosition(static_cast<float>(centre->x), static_cast<float>(centre->y)),
                    static_cast<float>(lens.widthOnSensor(face, room, faceWidth))};
}

// The cell of a motion grid that spans the sensor's width, with square
// cells about the sensor's centre; none outside the grid.
std::optional<std::pair<int, int>> motionCell(double x, double y, int cols, int rows)
{
    double const cell = 2.0 / cols;
    auto const column = static_cast<int>(std::floor((x + 1) / cell));
    auto const row = static_cast<int>(std::floor(rows / 2.0 + y / cell));
    if (column < 0 || column >= cols || row < 0 || row >= rows)
        return std::nullopt;
    return std::pair{column, row};
}

} // namespace

ScenarioPlayer::ScenarioPlayer(Scenario scenario, std::uint64_t seed) : scenario_(std::move(scenario)), seed_(seed) {}

ScenarioPlayer::Time ScenarioPlayer::duration() const
{
    return Time(static_cast<Time::rep>(std::llround(scenario_.duration * 1000.0)));
}

int ScenarioPlayer::faceId(std::size_t personIndex, int presence)
{
    return static_cast<int>(personIndex) + 1 + 100 * presence;
}

std::vector<SensorFace> ScenarioPlayer::sensorFaces(Time t, director::CameraTraits const& camera) const
{
    std::vector<SensorFace> found;
    double const s = seconds(t);
    PinholeLens const lens = lensOf(camera);
    for (std::size_t i = 0; i < scenario_.people.size(); ++i) {
        Person const& person = scenario_.people[i];
        int const presence = person.presenceAt(s);
        if (presence < 0)
            continue;
        Draw draw(seed_, Stream::Face, i, t, camera.cameraId());
        if (draw.uniform() < scenario_.noise.faceMiss)
            continue;
        auto const jitter = static_cast<float>(scenario_.noise.faceJitter);
        float const jitterX = jitter * static_cast<float>(draw.gauss());
        float const jitterY = jitter * static_cast<float>(draw.gauss());
        auto const seen = seenBy(lens, person.positionAt(s), scenario_.room);
        if (!seen)
            continue;
        // The jitter is in degrees, as the detector's error is an angle.
        auto const perDegree = static_cast<float>(2.0 / lens.horizontalFov());
        director::SensorPosition const centre(seen->centre.x + jitterX * perDegree,
                                              seen->centre.y - jitterY * perDegree);
        float size = seen->width;
        if (!centre.withinBounds(camera.sensorAspectRatio()))
            continue;
        // The fixed cameras' detector draws its square a sixth wider than
        // the face.
        if (camera.fixed())
            size *= detectorSquarePerFace;
        size *= 1.0f + 0.03f * static_cast<float>(draw.gauss());
        auto const confidence = static_cast<unsigned>(700 + draw.uniform() * 299);
        found.push_back(SensorFace{faceId(i, presence), centre, size, confidence});
    }
    return found;
}

std::vector<director::ObjectDetectionGlobal> ScenarioPlayer::faces(Time t, director::CameraTraits const& camera) const
{
    std::vector<director::ObjectDetectionGlobal> found;
    director::Framing const view = director::Framing::fullOverview(camera);
    for (SensorFace const& face : sensorFaces(t, camera)) {
        // The service reports the centre and width in sensor units; the
        // detector client turns them into pixels of the detection camera.
        director::PixelPosition const pixel = face.centre.toPixelPosition(camera.xResolution(), camera.yResolution());
        auto const width = static_cast<unsigned>(static_cast<float>(camera.xResolution()) * face.size * 0.5f);
        director::ObjectDetection const detection(director::ObjectDetection::Face, face.id, pixel, width,
                                                  face.confidence, 0);
        found.push_back(detection.toObjectDetectionGlobal(view));
    }
    return found;
}

director::BitGrid ScenarioPlayer::motion(Time t, director::CameraTraits const& camera) const
{
    int const cols = camera.motionCols();
    int const rows = camera.motionRows();
    if (cols <= 0 || rows <= 0)
        return director::BitGrid();
    director::BitGrid grid(static_cast<std::size_t>(cols), static_cast<std::size_t>(rows));
    double const s = seconds(t);
    PinholeLens const lens = lensOf(camera);
    for (Person const& person : scenario_.people) {
        if (!person.presentAt(s) || person.speedAt(s) < walkingSpeed)
            continue;
        auto const seen = seenBy(lens, person.positionAt(s), scenario_.room);
        if (!seen || !seen->centre.withinBounds(camera.sensorAspectRatio()))
            continue;
        // Head and shoulders; parts off the grid are cut at its edge.
        double const x = seen->centre.x;
        double const y = seen->centre.y;
        double const w = seen->width;
        auto clampX = [](double v) { return std::clamp(v, -1.0, 0.999999); };
        double const halfHeight = static_cast<double>(rows) / cols;
        auto clampY = [&](double v) { return std::clamp(v, -halfHeight, halfHeight - 1e-6); };
        auto const from = motionCell(clampX(x - w), clampY(y - 0.6 * w), cols, rows);
        auto const to = motionCell(clampX(x + w), clampY(y + 3.0 * w), cols, rows);
        if (!from || !to)
            continue;
        for (int gy = from->second; gy <= to->second; ++gy)
            for (int gx = from->first; gx <= to->first; ++gx)
                grid.set_cell(static_cast<std::size_t>(gx), static_cast<std::size_t>(gy), true);
    }
    if (scenario_.noise.motionCells > 0) {
        Draw draw(seed_, Stream::Motion, 0, t, camera.cameraId());
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                if (draw.uniform() < scenario_.noise.motionCells)
                    grid.set_cell(static_cast<std::size_t>(x), static_cast<std::size_t>(y), true);
    }
    return grid;
}

std::optional<AudioSample> ScenarioPlayer::audio(Time t) const
{
    Draw draw(seed_, Stream::Audio, 0, t, 0);
    if (draw.uniform() < scenario_.noise.audioMiss)
        return std::nullopt;
    double const s = seconds(t);
    std::vector<Person const*> talkers;
    for (Person const& person : scenario_.people)
        if (person.presentAt(s) && person.talkingAt(s))
            talkers.push_back(&person);
    if (talkers.empty()) {
        // Room noise: a direction of no meaning and a quality too low to use.
        return AudioSample{director::AudioPositionEstimate(static_cast<float>(120 * draw.uniform() - 60),
                                                           static_cast<float>(30 * draw.uniform() - 10), 3.0f, 0.02f)};
    }
    // Two voices at once: the service locks on to one of them per estimate.
    auto const pick = std::min(talkers.size() - 1, static_cast<std::size_t>(draw.uniform() * talkers.size()));
    director::StandardCoordinate const truth = scenario_.facePosition(*talkers[pick], s);
    auto const jitter = static_cast<float>(scenario_.noise.audioJitter);
    float const azimuth = truth.azimuth() + jitter * static_cast<float>(draw.gauss());
    float const elevation = truth.elevation() + jitter * static_cast<float>(draw.gauss());
    float const distance = std::max(0.5f, truth.distance() * (1.0f + 0.1f * static_cast<float>(draw.gauss())));
    float const quality = 0.3f + 0.6f * static_cast<float>(draw.uniform());
    AudioSample sample{director::AudioPositionEstimate(azimuth, elevation, distance, quality)};
    sample.fdVad = true;
    sample.tdVad = true;
    sample.se = true;
    return sample;
}

} // namespace scenario
