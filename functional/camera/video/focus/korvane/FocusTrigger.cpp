#include "focus_korvane/FocusTrigger.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "focus_common/focus_logger.h"

namespace {

// The contrast trigger of a lens: 45 % change from the lock, stable within
// 5 % over two seconds sampled six times a second.
std::unique_ptr<Trigger> focusTriggerContrastROICreate(unsigned numValues)
{
    return std::make_unique<Trigger>(TriggerConfiguration{numValues, 0.45f, 0.05f, 1.0f / 6.0f, 2.0f});
}

} // namespace

Trigger::Trigger(const TriggerConfiguration& configuration) : config(configuration)
{
    stabilitySamples = calcStabilitySamples();
    if (!isValidConfig())
        throw std::invalid_argument("Invalid trigger configuration");
    lockValues.assign(config.numValues, 0);
    movingSum.assign(config.numValues, 0);
    history.assign(static_cast<size_t>(MAX_STABILITY_SAMPLES + 1) * config.numValues, 0);
}

int Trigger::calcStabilitySamples() const
{
    const float samples = config.stabilityWindow / config.samplePeriod;
    return static_cast<int>(static_cast<double>(samples) + 0.5);
}

bool Trigger::isValidConfig() const
{
    return stabilitySamples < MAX_STABILITY_SAMPLES + 1;
}

void Trigger::updateIdx()
{
    index = count > 0 ? (index + 1) % stabilitySamples : 0;
}

void Trigger::storeNewData(const uint32_t* values)
{
    std::copy(values, values + config.numValues, row(index));
}

void Trigger::updateMovingSum(const uint32_t* values)
{
    const uint32_t* old = row(index);
    if (count == stabilitySamples) {
        for (unsigned i = 0; i < config.numValues; ++i)
            movingSum[i] += static_cast<uint64_t>(values[i]) - old[i];
    } else if (count > 0) {
        for (unsigned i = 0; i < config.numValues; ++i)
            movingSum[i] += values[i];
        ++count;
    } else {
        for (unsigned i = 0; i < config.numValues; ++i)
            movingSum[i] = values[i];
        count = 1;
    }
}

void Trigger::addSceneData(const uint32_t* values)
{
    updateIdx();
    updateMovingSum(values);
    storeNewData(values);
}

void Trigger::setLocked()
{
    if (count == 0) {
        focus_logger_debug_print(2, "trigger: set lock failed\n");
        return;
    }
    focus_logger_debug_print(4, "trigger: set lock\n");
    std::copy(row(index), row(index) + config.numValues, lockValues.begin());
    std::fill(movingSum.begin(), movingSum.end(), 0);
    count = 0;
    locked = true;
}

void Trigger::setUnlocked()
{
    index = 0;
    count = 0;
    locked = false;
}

void Trigger::reset()
{
    setUnlocked();
}

void Trigger::calcMean(std::vector<uint32_t>& out) const
{
    out.assign(config.numValues, 0);
    if (count == 0)
        return;
    const uint64_t n = static_cast<uint64_t>(count);
    for (unsigned i = 0; i < config.numValues; ++i)
        out[i] = static_cast<uint32_t>((movingSum[i] + n / 2) / n);
}

void Trigger::calcStdDev(const std::vector<uint32_t>& mean, std::vector<uint32_t>& out) const
{
    out.assign(config.numValues, 0);
    if (count == 0)
        return;
    for (unsigned i = 0; i < config.numValues; ++i) {
        uint32_t sum = 0;
        for (int j = 0; j < count; ++j)
            sum += static_cast<uint32_t>(std::llabs(int64_t{mean[i]} - int64_t{row(j)[i]}));
        out[i] = sum / static_cast<uint32_t>(count);
    }
}

bool Trigger::isSceneStable() const
{
    std::vector<uint32_t> mean;
    std::vector<uint32_t> dev;
    calcMean(mean);
    calcStdDev(mean, dev);
    float largest = 0;
    for (unsigned i = 0; i < config.numValues; ++i)
        if (mean[i] != 0)
            largest = std::max(largest, static_cast<float>(dev[i]) / static_cast<float>(mean[i]));
    return largest < config.stabilityThreshold;
}

bool Trigger::isSceneChangedFromLock() const
{
    if (!locked)
        return false;
    std::vector<uint32_t> mean;
    calcMean(mean);
    float largest = 0;
    for (unsigned i = 0; i < config.numValues; ++i) {
        const uint32_t top = std::max(lockValues[i], mean[i]);
        if (top == 0)
            continue;
        const float diff = static_cast<float>(std::llabs(int64_t{lockValues[i]} - int64_t{mean[i]}));
        largest = std::max(largest, diff / static_cast<float>(top));
    }
    return largest >= config.sceneChangeThreshold;
}

bool Trigger::doTrigger()
{
    if (!locked) {
        focus_logger_debug_print(4, "trigger: not locked!\n");
        return false;
    }
    if (count < stabilitySamples)
        return false;
    const bool changed = isSceneChangedFromLock();
    const bool stable = isSceneStable();
    const bool result = changed && stable;
    if (changed || !stable)
        focus_logger_debug_print(5, "trigger: sceneStable = %d, sceneChangedFromLock = %d => %d\n", stable, changed,
                                 result);
    return result;
}

AutoTrigger::AutoTrigger(const TriggerData& source)
    : data(source), trigger(focusTriggerContrastROICreate(source.numValues))
{
}

void AutoTrigger::addTriggerData()
{
    std::vector<uint32_t> values(data.numValues, 0);
    data.function(values.data(), data.crop, data.lens);
    trigger->addSceneData(values.data());
}

void AutoTrigger::update()
{
    if (!setReferencePending && updateCounter < interval - 1) {
        sceneChanged = false;
        ++updateCounter;
        return;
    }
    sceneChanged = false;
    addTriggerData();
    if (setReferencePending) {
        setReferencePending = false;
        trigger->setLocked();
        updateCounter = 0;
        return;
    }
    if (trigger->doTrigger())
        sceneChanged = true;
    updateCounter = 0;
}

void RetryTrigger::start()
{
    counter = nextInterval;
    running = true;
    nextInterval = std::min(nextInterval * 15 / 10, maxInterval);
}

void RetryTrigger::update()
{
    if (running && counter > 0)
        --counter;
}
