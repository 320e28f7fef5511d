#include "scenario/ScenarioPlayer.h"

#include <algorithm>
#include <cmath>

#include "director/CameraTraits.h"
#include "director/Framing.h"
#include "director/MotionAnalyzer.h"
#include "director/ObjectDetection.h"
#include "director/Trigonometry.h"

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

// Faster than this a person counts as walking and shows in the motion grid.
constexpr double walkingSpeed = 0.2;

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
    director::Framing const view = director::Framing::fullOverview(camera);
    for (std::size_t i = 0; i < scenario_.people.size(); ++i) {
        Person const& person = scenario_.people[i];
        int const presence = person.presenceAt(s);
        if (presence < 0)
            continue;
        Draw draw(seed_, Stream::Face, i, t, camera.cameraId());
        if (draw.uniform() < scenario_.noise.faceMiss)
            continue;
        director::StandardCoordinate const truth = scenario_.facePosition(person, s);
        auto const jitter = static_cast<float>(scenario_.noise.faceJitter);
        director::StandardCoordinate const seen(truth.azimuth() + jitter * static_cast<float>(draw.gauss()),
                                                truth.elevation() + jitter * static_cast<float>(draw.gauss()),
                                                truth.distance());
        director::SensorPosition const centre = seen.toSensorPosition(view);
        if (!centre.withinBounds(camera.sensorAspectRatio()))
            continue;
        float const size =
            director::detail::calcFaceWidthOnSensor(seen, camera) * (1.0f + 0.03f * static_cast<float>(draw.gauss()));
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
    director::Framing const view = director::Framing::fullOverview(camera);
    for (Person const& person : scenario_.people) {
        if (!person.presentAt(s) || person.speedAt(s) < walkingSpeed)
            continue;
        director::StandardCoordinate const face = scenario_.facePosition(person, s);
        director::SensorPosition const centre = face.toSensorPosition(view);
        if (!centre.withinBounds(camera.sensorAspectRatio()))
            continue;
        float const size = director::detail::calcFaceWidthOnSensor(face, camera);
        // Head and shoulders, on the cells the director reads them from.
        auto const from = director::detail::sensorPosToMotionBlock(
            centre.x - size, centre.y - 0.6f * size, static_cast<unsigned>(cols), static_cast<unsigned>(rows));
        auto const to = director::detail::sensorPosToMotionBlock(
            centre.x + size, centre.y + 3.0f * size, static_cast<unsigned>(cols), static_cast<unsigned>(rows));
        if (!from || !to)
            continue;
        for (int y = from->row; y <= to->row; ++y)
            for (int x = from->column; x <= to->column; ++x)
                grid.set_cell(static_cast<std::size_t>(x), static_cast<std::size_t>(y), true);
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
