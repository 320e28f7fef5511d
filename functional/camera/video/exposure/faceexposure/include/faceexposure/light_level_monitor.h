// Tells a lasting change of the light level from the sixteen block means
// (percent) of the wide image: the values are compared with snapshots taken
// 1, 5 and 10 periods back, and a change counts only once it has outlasted
// the unchanged steps by more than two periods.
#pragma once

#include <array>
#include <functional>

class LightLevelMonitor {
public:
    static constexpr int BLOCKS = 16;
    using Values = std::array<float, BLOCKS>;
    using Logger = std::function<void(const char*)>;

    struct LightLevel {
        Values values{};
        unsigned time = 0; // step of the snapshot; 0 = none
        unsigned interval = 1;
        unsigned counter = 0; // 0 = not counting
    };

    explicit LightLevelMonitor(Logger logger = {});

    void reset();
    bool isStartup(unsigned step) const;
    void setValues(const Values& values, unsigned step, LightLevel& level) const;
    bool timeToCheck(unsigned step, unsigned period, const LightLevel& level) const;
    bool isChanged(const Values& values, const LightLevel& level) const;
    // True on the step a lasting change is found.
    bool update(const Values& values, unsigned step, unsigned period);

    const std::array<LightLevel, 3>& levels() const { return levels_; }

private:
    bool anyCounting() const;

    std::array<LightLevel, 3> levels_;
    Logger logger_;
};
