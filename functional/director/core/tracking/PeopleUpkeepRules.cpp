#include "director/PeopleUpkeepRules.h"

#include <algorithm>
#include <cmath>

#include "director/CameraTraits.h"
#include "director/MotionAnalyzer.h"
#include "director/Trigonometry.h"

namespace director::detail {

void RecalculatePositions::onTick(int tick, std::vector<Person>& people)
{
    for (auto it = people.begin(); it != people.end();) {
        it->recalculatePosition(tick);
        it = isOffScreen(*it) ? people.erase(it) : it + 1;
    }
}

bool RecalculatePositions::isOffScreen(Person const& person) const
{
    SensorPosition const p = person.getPosition().toSensorPosition(camera_);
    if (std::isnan(p.x) || std::isnan(p.y)) {
        return true;
    }
    float const bottom = 1.0f / camera_.sensorAspectRatio();
    return p.x < -1.0f || p.x > 1.0f || p.y < -bottom || p.y > bottom;
}

void MergePeople::onTick(int tick, std::vector<Person>& people)
{
    for (std::size_t i = 0; i < people.size();) {
        Person const& p = people[i];
        if (p.isFaceDetected()) {
            ++i;
            continue;
        }
        float const dp = p.getPosition().distance();
        auto q = std::find_if(people.begin(), people.end(), [&](Person const& q) {
            if (!q.isFaceDetected()) {
                return false;
            }
            float const dq = q.getPosition().distance();
            float const nearer = std::min(dp, dq);
            return std::max(dp, dq) / nearer <= 1.15f &&
                   p.getPosition().angularDistance(q.getPosition()) < 1.5f * calcFaceAngularWidth(nearer);
        });
        if (q == people.end()) {
            ++i;
            continue;
        }
        q->setConfidence(std::max(q->getConfidence(), p.getConfidence()));
        // Recognition starts over for the merged person.
        q->setFaceLabel(tick, FaceLabel());
        people.erase(people.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void UpdateImportance::onTick(int, std::vector<Person>& people)
{
    for (Person& p : people) {
        if (!p.isImportant()) {
            p.setImportant(check_ == nullptr || check_->is_vip(p));
        }
    }
}

void UpdateConfidence::onTick(int, std::vector<Person>& people)
{
    for (Person& p : people) {
        float const c = p.getConfidence();
        float const face = p.getFaceConfidence();
        if (p.getVoiceStatus().getValue() > 0.7f) {
            p.setConfidence(c + 0.1f);
        } else if (p.isFaceDetected() && face >= 400.0f) {
            p.setConfidence(c + face / 1000.0f * (c == 0.0f ? 0.03f : 0.1f));
        } else if (p.isTrackingMotion()) {
            p.setConfidence(c < 0.7f ? c + 0.1f : c);
        } else if (p.isMotionDetected() && c > 0.2f) {
            p.setConfidence(c < 0.7f ? c + 0.01f : c);
        } else if (p.isWalking()) {
            p.setConfidence(c - 0.05f);
        } else {
            p.setConfidence(c - (parameters_.headDetector ? 0.02f : 0.00333f));
        }
    }
}

void RemoveStalePeople::onTick(int, std::vector<Person>& people)
{
    std::erase_if(people, [](Person const& p) { return p.getConfidence() == 0.0f; });
}

void UpdateHistory::onTick(int tick, std::vector<Person>& people)
{
    for (Person& p : people) {
        p.updateHistory(tick);
    }
}

void UpdatePersonFromMotion::onMotionDetect(BitGrid const& grid, int, std::vector<Person>& people)
{
    analyzer_.update(grid, people);
    for (Person& p : people) {
        double const d = p.getPosition().angularDistance(p.getAlternatePosition());
        double const w = calcFaceAngularWidth(p.getPosition().distance());
        bool const near = d < 1.5 * w;
        if (!p.isFaceDetected()) {
            StandardCoordinate const n = analyzer_.calc_position_from_motion(p);
            if (n != p.getAlternatePosition()) {
                p.setAlternatePosition(n);
                if (near) {
                    p.setMotionState(MotionState::TrackingMotion);
                    continue;
                }
            }
        }
        p.setMotionState(analyzer_.is_motion_detected(p, near) ? MotionState::MotionDetected : MotionState::Stationary);
    }
}

} // namespace director::detail
