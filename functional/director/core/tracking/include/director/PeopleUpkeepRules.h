// The rules that keep the list of people sound between detections: every
// tick they advance the position estimates, drop people who left the
// picture, fold faceless duplicates into faces, mark importance, raise or
// lower confidence, drop people whose confidence ran out and write the
// history; every motion report they follow faceless people by motion.
#pragma once

#include <vector>

#include "director/TrackingParameters.h"
#include "director/TrackingRule.h"
#include "director/VipCheck.h"

namespace director {
class CameraTraits;
}

namespace director::detail {

class MotionAnalyzer;

class RecalculatePositions : public TimingRule {
public:
    explicit RecalculatePositions(CameraTraits const& camera) : camera_(camera) {}
    void onTick(int tick, std::vector<Person>& people) override;
    // Outside the primary camera's picture. A position that cannot be placed
    // on it counts as outside, so such a person does not linger.
    bool isOffScreen(Person const& person) const;

private:
    CameraTraits const& camera_;
};

class MergePeople : public TimingRule {
public:
    void onTick(int tick, std::vector<Person>& people) override;
};

class UpdateImportance : public TimingRule {
public:
    // Without a check everybody is important.
    explicit UpdateImportance(VipCheck const* check) : check_(check) {}
    void onTick(int tick, std::vector<Person>& people) override;

private:
    VipCheck const* check_;
};

class UpdateConfidence : public TimingRule {
public:
    explicit UpdateConfidence(TrackingParameters const& parameters) : parameters_(parameters) {}
    void onTick(int tick, std::vector<Person>& people) override;

private:
    TrackingParameters const& parameters_;
};

class RemoveStalePeople : public TimingRule {
public:
    void onTick(int tick, std::vector<Person>& people) override;
};

class UpdateHistory : public TimingRule {
public:
    void onTick(int tick, std::vector<Person>& people) override;
};

class UpdatePersonFromMotion : public MotionDetectRule {
public:
    explicit UpdatePersonFromMotion(MotionAnalyzer& analyzer) : analyzer_(analyzer) {}
    void onMotionDetect(BitGrid const& grid, int tick, std::vector<Person>& people) override;

private:
    MotionAnalyzer& analyzer_;
};

} // namespace director::detail
