// The automatic triggers of a locked lens: the scene-change detector
// `Trigger` (a change from the lock reference that has come to rest), the
// auto trigger that feeds it from the lens's focus statistics, and the retry
// trigger that restarts a search that locked out of focus, with back-off.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "aaa-stats/aaa_stats.h"

struct TriggerConfiguration {
    unsigned numValues;
    float sceneChangeThreshold;
    float stabilityThreshold;
    float samplePeriod;
    float stabilityWindow;
};

class Trigger {
public:
    static constexpr int MAX_STABILITY_SAMPLES = 300;

    // Throws std::invalid_argument "Invalid trigger configuration" when the
    // window holds more than 300 samples.
    explicit Trigger(const TriggerConfiguration& configuration);

    int calcStabilitySamples() const;
    bool isValidConfig() const;
    const TriggerConfiguration& getConfiguration() const { return config; }

    void addSceneData(const uint32_t* values);
    // Takes the latest sample as the reference and starts a new window.
    void setLocked();
    void setUnlocked();
    void reset();
    // True once a full window since the lock differs from the reference and
    // is stable.
    bool doTrigger();
    bool isSceneStable() const;
    bool isSceneChangedFromLock() const;
    int sampleCount() const { return count; }

private:
    void calcMean(std::vector<uint32_t>& out) const;
    void calcStdDev(const std::vector<uint32_t>& mean, std::vector<uint32_t>& out) const;
    void updateIdx();
    void storeNewData(const uint32_t* values);
    void updateMovingSum(const uint32_t* values);
    uint32_t* row(int r) { return history.data() + static_cast<size_t>(r) * config.numValues; }
    const uint32_t* row(int r) const { return history.data() + static_cast<size_t>(r) * config.numValues; }

    TriggerConfiguration config;
    std::vector<uint32_t> lockValues;
    std::vector<uint64_t> movingSum;
    std::vector<uint32_t> history;
    int index = 0;
    int count = 0;
    int stabilitySamples;
    bool locked = false;
};

// Where the auto trigger reads its samples: `function` fills `numValues`
// values for the crop and the lens.
struct TriggerData {
    void (*function)(uint32_t* out, grid_section crop, unsigned lens);
    unsigned numValues;
    grid_section crop;
    unsigned lens;
};

class AutoTrigger {
public:
    explicit AutoTrigger(const TriggerData& data);
    // The reference is taken at the next update.
    void setReference() { setReferencePending = true; }
    bool isSceneChanged() const { return sceneChanged; }
    // Once per trigger check of the locked lens: samples every tenth call.
    void update();

private:
    void addTriggerData();

    TriggerData data;
    std::unique_ptr<Trigger> trigger;
    int interval = 10;
    bool setReferencePending = false;
    bool sceneChanged = false;
    int updateCounter = 0;
};

class RetryTrigger {
public:
    void start();
    void update();
    bool timerExpired() const { return running && counter == 0; }
    void stop() { running = false; }

private:
    int interval = 60;
    int maxInterval = 1200;
    int counter = 0;
    int nextInterval = 60;
    bool running = false;
};
