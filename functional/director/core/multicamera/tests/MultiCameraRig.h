// The two-camera director as a room would run it: made by the factory, with
// two simulated pan-tilt-zoom cameras behind its connectors and a video
// switch whose codec follows after a delay, all on virtual time. Each
// camera's detector sees the faces of a scenario from where the camera
// points at that moment.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "MultiCameraTestSupport.h"
#include "SimulatedPtzCamera.h"
#include "SimulatedVideoSwitch.h"
#include "director/Director.h"
#include "director/DirectorFactory.h"
#include "director/StateObserver.h"
#include "director/Trigonometry.h"
#include "director/VessaDirector.h"
#include "scenario/ScenarioPlayer.h"

namespace director::testing {

using namespace std::chrono_literals;

struct RecordingSwitch : SimulatedVideoSwitch {
    struct Selection {
        std::chrono::milliseconds at;
        char camera;
        // The camera's motors had stopped when its picture was taken.
        bool arrived;
    };

    using SimulatedVideoSwitch::SimulatedVideoSwitch;

    void selectRightCamera() override
    {
        record('R');
        SimulatedVideoSwitch::selectRightCamera();
    }
    void selectLeftCamera() override
    {
        record('L');
        SimulatedVideoSwitch::selectLeftCamera();
    }
    void record(char camera);

    std::function<std::chrono::milliseconds()> clock;
    std::function<bool(char)> arrived;
    std::vector<Selection> selectionLog;
    char onAir = 0;
};

inline void RecordingSwitch::record(char camera)
{
    selectionLog.push_back({clock(), camera, arrived(camera)});
    onAir = camera;
}

// Counts the commands a camera gets while its picture is sent.
struct WatchedPtz : SimulatedPtzCamera {
    WatchedPtz(Scheduler& scheduler, char id, RecordingSwitch const& videoSwitch)
        : SimulatedPtzCamera(scheduler), id(id), videoSwitch(videoSwitch)
    {
    }
    void moveTo(float azimuth, float elevation, float optical, float digital) override
    {
        if (videoSwitch.onAir == id)
            ++movesOnAir;
        SimulatedPtzCamera::moveTo(azimuth, elevation, optical, digital);
    }

    char id;
    RecordingSwitch const& videoSwitch;
    int movesOnAir = 0;
};

struct RecordingObserver : StateObserver {
    void switched_state(State state) override { states.push_back(state); }
    std::vector<State> states;
};

class MultiCameraRig : public VirtualTime {
public:
    enum class Kind { Director, Debugger };

    explicit MultiCameraRig(Config const& config, Kind kind = Kind::Director, bool osdDebug = false,
                            SwitchingMode mode = SwitchingMode::Standard)
        : config(config)
    {
        origin = scheduler.now();
        videoSwitch.clock = [this] { return elapsed(); };
        videoSwitch.arrived = [this](char id) { return !(id == 'R' ? ptzR : ptzL).moving(); };
        if (kind == Kind::Director) {
            director.reset(DirectorFactory::createVessaDirector(config, log, scheduler, videoSwitch, observer, ptzR,
                                                                ptzL, CameraOffset{}, CameraOffset{}, osdDebug, mode));
        } else {
            director.reset(DirectorFactory::createVessaDebugger(config, log, scheduler, videoSwitch, ptzR, ptzL,
                                                                CameraOffset{}, CameraOffset{}));
        }
    }

    std::chrono::milliseconds elapsed() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.now() - origin);
    }

    detail::VessaDirector& vessa() { return dynamic_cast<detail::VessaDirector&>(*director); }

    // What the camera's detector reports of the scenario's faces: those
    // inside the camera's picture, in its pixels. Nothing while it moves.
    void showFaces(scenario::ScenarioPlayer const& player, std::chrono::milliseconds t, WatchedPtz& ptz)
    {
        if (ptz.moving() || ptz.handler() == nullptr)
            return;
        CameraTraits const& traits = config.getCameraById(ptz.id);
        SimulatedPtzCamera::Command const at = ptz.position();
        Framing const view(CameraPosition(at.azimuth, at.elevation, at.optical, at.digital), traits, NoType);
        std::vector<ObjectDetection> detections;
        for (ObjectDetectionGlobal const& face : player.faces(t, traits)) {
            PixelPosition const p = face.getPosition().toPixelPosition(view);
            int const width = detail::angularWidthToPixelWidth(view, face.getPosition(), face.getAngularSize());
            if (width <= 0 || !detail::isCoordinateInsideImage(p, traits))
                continue;
            // This detector ranks a face by its first value, 0 being the
            // surest, and tells faces apart by the second.
            detections.emplace_back(p, static_cast<unsigned>(width), 0u,
                                    static_cast<unsigned>(face.getDetection().getId()));
        }
        ptz.handler()->on_incoming_face_detections(detections.data(), static_cast<unsigned>(detections.size()));
    }

    void hear(scenario::ScenarioPlayer const& player, std::chrono::milliseconds t)
    {
        std::optional<scenario::AudioSample> sample = player.audio(t);
        if (!sample) {
            director->on_incoming_audio_tracking_data(nullptr, false, false, false, false, false, false);
            return;
        }
        director->on_incoming_audio_tracking_data(&sample->estimate, sample->fdVad, sample->tdVad, sample->se,
                                                  sample->feVad, sample->camMoving, sample->ud);
    }

    // Plays the scenario from `from` to `to` (scenario time, which runs with
    // the rig's clock): sound every 50 ms, each camera's faces every 100 ms.
    void play(scenario::ScenarioPlayer const& player, std::chrono::milliseconds from, std::chrono::milliseconds to)
    {
        for (auto t = from; t < to; t += 50ms) {
            hear(player, t);
            if ((t.count() / 50) % 2 == 1) {
                showFaces(player, t, ptzR);
                showFaces(player, t, ptzL);
            }
            advance(50ms);
        }
    }

    std::size_t switchesToward(char camera) const
    {
        std::size_t n = 0;
        for (auto const& s : videoSwitch.selectionLog)
            n += s.camera == camera ? 1 : 0;
        return n;
    }

    Config const& config;
    RecordingLogger log;
    RecordingObserver observer;
    RecordingSwitch videoSwitch{scheduler};
    WatchedPtz ptzR{scheduler, 'R', videoSwitch};
    WatchedPtz ptzL{scheduler, 'L', videoSwitch};
    Scheduler::time_point origin;
    std::unique_ptr<Director> director;
};

} // namespace director::testing
