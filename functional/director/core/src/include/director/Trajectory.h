// A one-dimensional motion profile over a fixed number of steps: accelerate,
// cruise, decelerate, ending exactly at the target.
#pragma once

#include <cstddef>
#include <vector>

namespace director {

inline constexpr std::size_t max_trajectory_duration = 7200;

class Trajectory {
public:
    Trajectory() = default;
    // acceleration is the step of the search for a profile; when none covers
    // the distance in duration steps, the profile is linear.
    Trajectory(float start, float end, std::size_t duration, float initialSpeed, float acceleration);

    std::size_t getDuration() const { return positions_.size(); }
    std::vector<float> const& getPositions() const { return positions_; }
    float operator[](std::size_t i) const;
    // The step into position i; 0 beyond the end.
    float speed(std::size_t i) const;

    bool calc_trajectory();
    void fill_trajectory();
    void correct_overshoot();
    void fill_linear_trajectory();

private:
    float initialSpeed_ = 0.0f;
    unsigned duration_ = 0;
    float start_ = 0.0f;
    float end_ = 0.0f;
    float distance_ = 0.0f;
    float acceleration_ = 0.0f;
    float accelerationSteps_ = 0.0f;
    float decelerationSteps_ = 0.0f;
    float cruiseSteps_ = 0.0f;
    float accelerationDistance_ = 0.0f;
    float decelerationDistance_ = 0.0f;
    float cruiseDistance_ = 0.0f;
    float cruiseSpeed_ = 0.0f;
    // The initial speed alone would carry past the end.
    bool overshoot_ = false;
    std::vector<float> positions_;
};

} // namespace director
