// Learns where still faces hang on the walls (posters, portraits, a screen
// showing a face) so they are not tracked as people. A face that stays put
// without motion around it for ten minutes is stored; the list survives
// restarts in a small file.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <vector>

#include "director/BitGrid.h"
#include "director/PortraitDetectorMode.h"
#include "director/TrackingRule.h"

namespace director {
class CameraTraits;
class ObjectDetection;
class ObjectDetectionGlobal;
} // namespace director

namespace director::detail {

struct PortraitPosition {
    int x = 0;
    int y = 0;
    int w = 0;
    bool isClose(PortraitPosition const& other, int limit) const;
};

struct Portrait {
    Portrait() = default;
    Portrait(PortraitPosition position, int faceId, int age) : position(position), faceId(faceId), age(age) {}
    PortraitPosition position;
    int faceId = -1;
    int age = 0;
};

struct FaceData {
    FaceData() = default;
    FaceData(PortraitPosition p, int faceId, int tick, bool motion);

    void addSample(PortraitPosition p, int tick, bool motion, bool nearStored);
    void updatePortraitStatus();
    bool isTooManyOutliers() const;
    bool isTooMuchMotion() const;
    bool isOld() const { return lastTick - firstTick > 5999; }
    bool isNumerous() const { return samples > 199; }
    bool isProbablyStoredPortrait(bool nearStored) const;
    int portraitStatus() const { return status; }
    PortraitPosition averagePosition() const;
    PortraitPosition maxPositionDiff() const;
    static bool isWithinLimit(PortraitPosition const& diff, int limit);

    PortraitPosition minimum;
    PortraitPosition maximum;
    // 64-bit: a still poster adds its position ten times a second for hours.
    std::int64_t sumX = 0;
    std::int64_t sumY = 0;
    std::int64_t sumW = 0;
    int motionSamples = 0;
    int outliers = 0;
    int samples = 0;
    int firstTick = 0;
    int lastTick = 0;
    int faceId = -1;
    int status = 0;
    bool isStored = false;
    bool nearStoredPosition = false;

private:
    double inlierShare() const;
};

class PortraitDetector {
public:
    static constexpr std::size_t maxPortraits = 12;
    // Minutes without its face track after which a portrait is forgotten.
    static constexpr int maxPortraitAge = 16;

    PortraitDetector(CameraTraits const& traits, std::list<Portrait> const& portraits,
                     std::function<void()> saveToFile);

    // At most the first twelve well-formed lines; anything else is skipped,
    // a line with a number out of its range with a line naming the file.
    static std::list<Portrait> loadFromFile();
    void defaultSaveToFile();

    void processDetections(std::vector<ObjectDetectionGlobal> const& detections, BitGrid const& motion, int tick);
    bool isPortrait(ObjectDetection const& detection) const;
    void setPortraitDetectorMode(PortraitDetectorMode mode) { enabled_ = mode == 0; }
    void removeOldPortraits();
    void updateFile();

    std::list<Portrait> const& portraits() const { return portraits_; }

private:
    void updateInternals(ObjectDetection const& detection, BitGrid const& motion, int tick);
    void removeOutdatedFaceData(int tick);
    bool checkMotion(PortraitPosition const& p, BitGrid const& motion) const;
    bool isStoredPosition(PortraitPosition const& p) const;
    void storePosition(FaceData& track);
    void removeClosePositions(FaceData const& track);
    void deletePosition(FaceData& track);
    unsigned makeHash() const;
    FaceData* getFaceData(int faceId);
    void updateFaceDataIsStored(int faceId, bool flag);

    CameraTraits const& traits_;
    std::map<int, FaceData> faceData_;
    std::list<Portrait> portraits_;
    unsigned portraitsHash_ = 0;
    std::function<void()> saveToFile_;
    bool enabled_ = true;
};

class RemovePortraits : public FaceDetectRule, public MotionDetectRule, public TimingRule {
public:
    explicit RemovePortraits(PortraitDetector& detector) : detector_(detector) {}

    void onFaceDetect(std::vector<ObjectDetectionGlobal>& detections, int tick, std::vector<Person>& people) override;
    void onMotionDetect(BitGrid const& grid, int tick, std::vector<Person>& people) override;
    void onTick(int tick, std::vector<Person>& people) override;

private:
    void updateTrackedPeople(std::vector<Person>& people);
    Person* getTrackedPerson(int faceId);

    PortraitDetector& detector_;
    BitGrid lastMotionGrid_;
    std::map<int, Person*> trackedPeople_;
};

} // namespace director::detail
