#include "director/Person.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "director/Trigonometry.h"

namespace director::detail {

namespace {

int nextPersonId = 1;

bool seenInInterval(Person::HistoryRecord const& r)
{
    return r.faceSeen || r.bodySeen || r.trackingMotion;
}

} // namespace

float Person::cropWidthSlack = 1.5f;

int normalizePose(long long pose)
{
    long long p = pose % 360; // -359 .. 359
    if (p < -179) {
        p += 360;
    } else if (p > 180) {
        p -= 360;
    }
    return static_cast<int>(p);
}

bool Person::HistoryRecord::valid() const
{
    return !std::isnan(position.azimuth());
}

Person::Person() : id_(nextPersonId++) {}

Person::Person(int id) : id_(id) {}

Person::Person(StandardCoordinate const& position, float confidence)
    : id_(nextPersonId++), position_(position), alternatePosition_(position), confidence_(confidence)
{
}

Person const& Person::NOBODY()
{
    static Person const nobody(0);
    return nobody;
}

std::string Person::getLabel() const
{
    if (faceLabel_.secondLine.empty()) {
        return faceLabel_.label;
    }
    return faceLabel_.label + "\n" + faceLabel_.secondLine;
}

int Person::getHistorySize() const
{
    return history_[historyPos_].valid() ? HISTORY_SIZE : static_cast<int>(historyPos_);
}

Person::HistoryRecord const& Person::slot(int t) const
{
    int const index = ((static_cast<int>(historyPos_) - 1 - t) % HISTORY_SIZE + HISTORY_SIZE) % HISTORY_SIZE;
    return history_[static_cast<std::size_t>(index)];
}

Person::HistoryRecord const& Person::getHistoryRecord(int ticksBackInTime) const
{
    auto const& history = history_;
    assert(ticksBackInTime >= 0 && ticksBackInTime < static_cast<int>(history.size()));
    (void)history;
    return slot(ticksBackInTime);
}

StandardCoordinate Person::getHistoricalPosition(int ticksBackInTime) const
{
    return getHistoryRecord(ticksBackInTime).position;
}

void Person::setBodyDetected(int bodyId, int tick)
{
    bodyId_ = bodyId;
    lastBodyTick_ = tick;
}

void Person::setConfidence(float confidence)
{
    confidence_ = std::clamp(confidence, 0.0f, 1.0f);
}

void Person::setFaceDetected(int faceId, int faceConfidence, int tick)
{
    if (faceId != faceId_) {
        firstFaceTick_ = tick;
        faceRecStatus_ = NotRequested;
        faceRecAttempts_ = 0;
        lastFaceRecStatusTick_ = tick;
    }
    if (faceConfidence > 0) {
        lastFaceTick_ = tick;
    }
    faceId_ = faceId;
    faceConfidence_ = faceConfidence;
    alternatePosition_ = position_;
}

void Person::setFaceNotDetected(int tick)
{
    faceId_ = -1;
    faceRecStatus_ = NotRequested;
    lastFaceRecStatusTick_ = tick;
    faceRecAttempts_ = 0;
}

void Person::setFaceRecStatus(int tick, FaceRecognitionStatus status)
{
    faceRecStatus_ = status;
    lastFaceRecStatusTick_ = tick;
    if (status == QuerySent) {
        ++faceRecAttempts_;
    } else if (status == NotRequested) {
        faceRecAttempts_ = 0;
    }
}

void Person::setFaceLabel(int tick, FaceLabel const& label)
{
    faceLabel_ = label;
    if (label.faceId != 0) {
        faceRecStatus_ = Match;
    } else {
        faceRecStatus_ = NotRequested;
        faceRecAttempts_ = 0;
    }
    lastFaceRecStatusTick_ = tick;
}

void Person::updateDistance(float distance, float weight)
{
    if (!std::isfinite(distance)) {
        return;
    }
    float const old = position_.distance();
    position_.distance(std::isfinite(old) ? weight * distance + (1.0f - weight) * old : distance);
}

void Person::updatePosition(StandardCoordinate const& c, float weight)
{
    position_.azimuth(c.azimuth());
    position_.elevation(c.elevation());
    updateDistance(c.distance(), weight);
}

void Person::updatePose(int newPose, float weight)
{
    // Both in -179..180, so nothing below can overflow.
    int const target = normalizePose(newPose);
    int const up = (target - pose_ + 360) % 360;
    int const down = (pose_ - target + 360) % 360;
    int diff = up <= down ? up : -down;
    if (static_cast<float>(std::abs(diff)) > 1.0f / weight) {
        diff = static_cast<int>(static_cast<float>(diff) * weight);
    }
    int pose = pose_ + diff;
    if (pose < -179) {
        pose += 360;
    } else if (pose > 180) {
        pose -= 360;
    }
    pose_ = pose;
}

void Person::updateHistory(int tick)
{
    HistoryRecord& r = history_[historyPos_];
    r.position = position_;
    r.faceId = faceId_;
    r.voiceStatus = voiceStatus_;
    r.walking = walking_;
    r.faceSeen = lastFaceTick_ == tick - 1;
    r.bodySeen = lastBodyTick_ == tick - 1;
    r.trackingMotion = motionState_ == MotionState::TrackingMotion;
    r.stationary = motionState_ == MotionState::Stationary;
    historyPos_ = (historyPos_ + 1) % HISTORY_SIZE;
}

bool Person::determineWalkingState() const
{
    int const n = getHistorySize();
    if (n < 5) {
        return true;
    }
    float const w = calcFaceAngularWidth(position_.distance());
    StandardCoordinate const reference = getHistoricalPosition(n > 20 ? 20 : n - 1);
    if (!(position_.angularDistance(reference) > 2.0f * w)) {
        return false;
    }
    for (int t = 30; t < n; t += 10) {
        // Came back to where it was.
        if (position_.angularDistance(getHistoricalPosition(t)) < 2.0f * w) {
            return false;
        }
    }
    if (n <= 10) {
        return true;
    }
    return position_.angularDistance(getHistoricalPosition(10)) >= w;
}

void Person::recalculatePosition(int tick)
{
    bool const tracking = motionState_ == MotionState::TrackingMotion;
    if (lastFaceTick_ == tick - 1 || lastBodyTick_ == tick - 1 || tracking) {
        walking_ = determineWalkingState();
        int const n = getHistorySize();
        PositionEstimate::Samples samples;
        samples.reserve(static_cast<std::size_t>(n) + 2);
        samples.emplace_back(position_, tick);
        if (tracking && !isFaceDetected()) {
            samples.emplace_back(position_, 0);
        }
        if (walking_) {
            for (int t = 0; t < std::min(n, 20); ++t) {
                HistoryRecord const& r = slot(t);
                if (seenInInterval(r)) {
                    samples.emplace_back(r.position, tick - 1 - t);
                }
            }
        } else {
            for (int t = 0; t < n; ++t) {
                HistoryRecord const& r = slot(t);
                if (seenInInterval(r)) {
                    samples.emplace_back(r.position, tick - 1 - t);
                }
                if (r.walking) {
                    break;
                }
            }
        }
        positionEstimate_ = PositionEstimate(samples, walking_, false);
    } else if (walking_ && !isLastPositionFromMotion()) {
        positionEstimate_.recalculate(tick);
        if (!isFaceDetected() && !isBodyDetected()) {
            position_ = positionEstimate_.getCenter();
        }
    }
}

int Person::getSpeechDuration() const
{
    if (!(voiceStatus_.getValue() > 0.5f)) {
        return 0;
    }
    int total = 0;
    int listening = 0;
    int gap = 0;
    for (int t = 0; t < HISTORY_SIZE; ++t) {
        HistoryRecord const& r = slot(t);
        if (!r.valid()) {
            break;
        }
        float const v = r.voiceStatus.getValue();
        if (v <= -0.1f) {
            listening += gap + 1;
            gap = 0;
        } else if (v >= 0.1f) {
            if (gap > 10 || listening > 5) {
                break;
            }
            total += listening + gap + 1;
            listening = 0;
            gap = 0;
        } else {
            ++gap;
        }
    }
    return total;
}

int Person::getRecentSpeech(unsigned n) const
{
    int const slots = static_cast<int>(std::min<unsigned>(n, HISTORY_SIZE));
    int count = 0;
    for (int t = 0; t < slots; ++t) {
        if (slot(t).voiceStatus.getValue() > 0.5f) {
            ++count;
        }
    }
    return count;
}

int Person::getSilenceDuration() const
{
    int const n = getHistorySize();
    for (int t = 0; t < n; ++t) {
        if (slot(t).voiceStatus.getValue() >= 0.1f) {
            return t;
        }
    }
    return HISTORY_SIZE;
}

bool Person::hasWalkedRecently() const
{
    if (walking_) {
        return true;
    }
    int const n = std::min(getHistorySize(), 16);
    for (int t = 0; t < n; ++t) {
        if (slot(t).walking) {
            return true;
        }
    }
    return false;
}

bool Person::stationaryRecently() const
{
    if (motionState_ != MotionState::Stationary || getHistorySize() < 31) {
        return false;
    }
    for (int t = 0; t < 31; ++t) {
        if (!slot(t).stationary) {
            return false;
        }
    }
    return true;
}

bool Person::isLastPositionFromMotion() const
{
    int const n = getHistorySize();
    for (int t = 0; t < n; ++t) {
        HistoryRecord const& r = slot(t);
        if (seenInInterval(r)) {
            return r.trackingMotion;
        }
    }
    return false;
}

StandardCoordinate Person::getLastFacePosition() const
{
    int const n = getHistorySize();
    for (int t = 0; t < n; ++t) {
        if (slot(t).faceSeen) {
            return slot(t).position;
        }
    }
    return StandardCoordinate();
}

int Person::getPreviousFaceId() const
{
    int const n = std::min(getHistorySize(), 20);
    for (int t = 0; t < n; ++t) {
        if (slot(t).faceId != -1) {
            return slot(t).faceId;
        }
    }
    return -1;
}

void Person::dumpHistory() const
{
    std::string line;
    int const n = getHistorySize();
    for (int t = 0; t < n; ++t) {
        float const v = slot(t).voiceStatus.getValue();
        line += v > 0.5f ? 'S' : v < -0.4f ? 'L' : v >= 0.1f ? 's' : v <= -0.1f ? 'l' : '-';
    }
    std::printf("%s\n", line.c_str());
}

float Person::positionMatch(StandardCoordinate const& c) const
{
    float best = positionEstimate_.match(c) * confidence_;
    if (isFaceDetected()) {
        return best;
    }
    auto around = [&](StandardCoordinate const& p, bool loose) {
        return PositionEstimate({{p, 0}}, false, loose).match(c) * confidence_;
    };
    best = std::max(best, around(position_, true));
    StandardCoordinate const lastFace = getLastFacePosition();
    if (lastFace.valid()) {
        best = std::max(best, around(lastFace, false));
    }
    if (alternatePosition_ != c) {
        best = std::max(best, around(alternatePosition_, true));
    }
    return best;
}

float Person::getAudioPositionMatch(StandardCoordinate const& c, bool useElevation) const
{
    float const scale = 2.5f + 0.75f * calcFaceAngularWidth(c.distance());
    float e = 0.0f;
    if (useElevation) {
        float const de = (c.elevation() - position_.elevation()) / 3.0f;
        e = de * de;
    }
    float const da = c.azimuth() - position_.azimuth();
    float const angle = std::sqrt(da * da + e) / scale;
    if (angle > 3.0f) {
        return -1.0f;
    }
    float const depth = std::fabs(c.distance() - position_.distance()) / (0.5f * c.distance());
    if (depth > 3.0f) {
        return -1.0f;
    }
    return std::min(sigmoidScore(angle, 3.0f), sigmoidScore(depth, 3.0f));
}

float Person::getReflectedAudioPositionMatch(StandardCoordinate const& c) const
{
    if (position_.elevation() < c.elevation()) {
        return 0.0f;
    }
    float const m = getAudioPositionMatch(c, false);
    if (m > 0.0f && m < 0.6f && getRecentSpeech(30) == 0) {
        return 0.0f;
    }
    return m;
}

BoundingBox Person::getBoundingBox() const
{
    float const w = calcFaceAngularWidth(position_.distance());
    return BoundingBox(position_.azimuth() - w / 2.0f, position_.azimuth() + w / 2.0f, position_.elevation() - w / 2.0f,
                       position_.elevation() + w / 2.0f, position_.distance(), position_.distance());
}

BoundingBox Person::getExtendedBounds() const
{
    return positionEstimate_.valid() ? positionEstimate_.getBoundingBox() : getBoundingBox();
}

bool operator==(Person const& a, Person const& b)
{
    return a.getId() == b.getId();
}

bool operator!=(Person const& a, Person const& b)
{
    return !(a == b);
}

Person const& getPersonWithId(std::vector<Person> const& people, int id)
{
    auto it = std::find_if(people.begin(), people.end(), [id](Person const& p) { return p.getId() == id; });
    return it == people.end() ? Person::NOBODY() : *it;
}

std::vector<int> getPersonIds(std::vector<Person> const& people)
{
    std::vector<int> ids;
    ids.reserve(people.size());
    for (Person const& p : people) {
        ids.push_back(p.getId());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void resetPersonId()
{
    nextPersonId = 1;
}

std::string formatPeople(std::vector<Person> const& people, CameraTraits const& traits)
{
    std::string text = "[";
    for (std::size_t i = 0; i < people.size(); ++i) {
        Person const& p = people[i];
        SensorArea const area = p.getBoundingBox().toSensorArea(traits);
        std::string flags;
        if (p.isFaceDetected()) {
            flags += 'F';
        }
        if (p.isBodyDetected()) {
            flags += 'B';
        }
        if (p.isMotionDetected()) {
            flags += 'M';
        }
        if (p.isWalking()) {
            flags += 'W';
        }
        if (p.getVoiceStatus().getValue() > 0.5f) {
            flags += 'S';
        }
        if (i > 0) {
            text += ", ";
        }
        text += fmt::format("{{\"id\": {}, \"confidence\": {:.3f}, \"area\": [{:.3f},{:.3f},{:.3f},{:.3f}], "
                            "\"flags\": \"{}\"}}",
                            p.getId(), p.getConfidence(), area.left(), area.top(), area.right(), area.bottom(), flags);
    }
    return text + "]";
}

} // namespace director::detail
