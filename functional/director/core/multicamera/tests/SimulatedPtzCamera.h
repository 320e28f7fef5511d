// A pan-tilt-zoom camera behind the camera connector that moves at finite
// speed on the scheduler's clock and reports where it stopped. Its lens can
// be told to fall short of or overshoot the commanded zoom, and its pan to
// stop off target, as worn motors do.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "director/CameraConnector.h"
#include "director/Scheduler.h"

namespace director::testing {

class SimulatedPtzCamera : public CameraConnector {
public:
    struct Command {
        float azimuth, elevation, optical, digital;
    };

    explicit SimulatedPtzCamera(Scheduler& scheduler) : scheduler_(scheduler) {}

    void registerHandler(CameraEventHandler* handler) override { handler_ = handler; }
    void unregisterHandler() override { handler_ = nullptr; }
    void setFocus(float dioptres) override { focus.push_back(dioptres); }
    void printText(char const* text, int, int, int, int) override { texts.emplace_back(text); }
    void drawSquare(int x, int y, int size, int, bool) override { squares.push_back({x, y, size}); }
    void clearOsd() override { ++clears; }
    void moveTo(float azimuth, float elevation, float optical, float digital) override
    {
        commands.push_back({azimuth, elevation, optical, digital});
        float const reachedOptical = std::fabs(optical - optical_) < 1e-6f ? optical_ : optical * lensScale;
        float const seconds =
            std::max({std::fabs(azimuth - azimuth_) / panSpeed, std::fabs(elevation - elevation_) / panSpeed,
                      std::fabs(reachedOptical - optical_) / zoomSpeed, 0.04f});
        unsigned const move = ++moves_;
        moving_ = true;
        Command const reached{azimuth + panError, elevation, reachedOptical, digital};
        scheduler_.schedule(
            [this, move, reached] {
                // A newer command took over before this one was reached.
                if (move != moves_ || handler_ == nullptr)
                    return;
                azimuth_ = reached.azimuth;
                elevation_ = reached.elevation;
                optical_ = reached.optical;
                digital_ = reached.digital;
                moving_ = false;
                handler_->on_camera_at_new_position(reached.azimuth, reached.elevation, reached.optical,
                                                    reached.digital);
            },
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<float>(seconds)));
    }

    CameraEventHandler* handler() const { return handler_; }
    // Where the motors are (the camera's own frame), and whether a command
    // is still on its way.
    Command position() const { return {azimuth_, elevation_, optical_, digital_}; }
    bool moving() const { return moving_; }

    float panSpeed = 60.0f; // degrees per second
    float zoomSpeed = 4.0f; // zoom factor per second
    float lensScale = 1.0f;
    float panError = 0.0f;

    std::vector<Command> commands;
    std::vector<float> focus;
    std::vector<std::string> texts;
    std::vector<std::vector<int>> squares;
    int clears = 0;

private:
    Scheduler& scheduler_;
    CameraEventHandler* handler_ = nullptr;
    unsigned moves_ = 0;
    float azimuth_ = 0.0f;
    float elevation_ = 0.0f;
    float optical_ = 1.0f;
    float digital_ = 1.0f;
    bool moving_ = false;
};

} // namespace director::testing
