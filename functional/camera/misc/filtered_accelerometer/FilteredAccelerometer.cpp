#include "accelerometer/FilteredAccelerometer.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "accelerometer/RelaxedPeriods.h"
#include "accelerometer/accel.h"
#include "logging/logger.h"

namespace accelerometer {

namespace {

const Orientation INVALID_ORIENTATION(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN());

constexpr std::chrono::nanoseconds ACTIVE_PERIOD{500'000'000};
constexpr std::chrono::nanoseconds RELAXED_PERIOD{5'000'000'000};

// The periods count from the first check in the process, whichever object
// makes it.
RelaxedPeriods& processPeriods()
{
    static RelaxedPeriods periods;
    return periods;
}

Orientation oneIterationAsync(accel_device* device, logging::Logger& logger)
{
    double values[2];
    const int result = accel_measure(device, values, 1);
    if (result != 0) {
        logger.error("FilteredAccelerometer::{}: accel_measure error. Returned value: {}", "oneIterationAsync", result);
        return INVALID_ORIENTATION;
    }
    return Orientation(static_cast<float>(values[1]), static_cast<float>(values[0]));
}

bool changed(float before, float after)
{
    // A difference that is not a number counts as a change.
    return !(std::fabs(before - after) < 0.1f);
}

} // namespace

FilteredAccelerometer::FilteredAccelerometer(std::shared_ptr<director::Scheduler> scheduler_, logging::Logger& logger_)
    : scheduler(std::move(scheduler_)), logger(logger_), current(0, 0),
      worker(std::make_unique<kv::async_invoker<0>>("accelerometer")), lastNotified(current)
{
    init();
    configure();
    run();
}

FilteredAccelerometer::~FilteredAccelerometer()
{
    // A measurement still queued finishes before the device goes.
    worker.reset();
    if (device)
        accel_destroy(device);
}

float FilteredAccelerometer::getCurrentTilt() const
{
    logger.debug(1, "FilteredAccelerometer::{}: tilt: {:.2f}", "getCurrentTilt", current.pitch);
    return current.pitch;
}

void FilteredAccelerometer::subscribe(std::function<void(Orientation)> subscriber_)
{
    subscriber = std::move(subscriber_);
}

void FilteredAccelerometer::init()
{
    device = accel_create("default");
    if (device)
        ready = true;
    else
        logger.error("FilteredAccelerometer::{}: accelerometer_create error.", "init");
}

void FilteredAccelerometer::configure()
{
    if (!ready)
        return;
    accel_set_filter_coef(device, static_cast<double>(0.99f));
    accel_set_filter_threshold(device, 10.0);
}

void FilteredAccelerometer::run()
{
    if (!ready)
        return;
    oneIteration();
    scheduler->schedule([this] { run(); }, isRelaxed() ? RELAXED_PERIOD : ACTIVE_PERIOD);
}

void FilteredAccelerometer::oneIteration()
{
    if (pending.valid() && isResultReady()) {
        updateCurrentTilt();
        notify_subscriber();
    }
    if (isReadyForNewIteration()) {
        accel_device* measured = device;
        logging::Logger& log = logger;
        pending = worker->execute([measured, &log] { return oneIterationAsync(measured, log); });
    }
}

void FilteredAccelerometer::updateCurrentTilt()
{
    // get() leaves the future empty, also when it rethrows.
    const Orientation result = pending.get();
    if (std::isnan(result.pitch) || std::isnan(result.roll)) {
        ready = false;
        return;
    }
    current = result;
    ready = true;
}

void FilteredAccelerometer::notify_subscriber()
{
    if (!subscriber)
        return;
    if (changed(lastNotified.pitch, current.pitch) || changed(lastNotified.roll, current.roll)) {
        subscriber(current);
        lastNotified = current;
    }
}

bool FilteredAccelerometer::isRelaxed()
{
    return processPeriods().isRelaxed(scheduler->now());
}

bool FilteredAccelerometer::isResultReady() const
{
    return pending.valid() && futureStatus() == std::future_status::ready;
}

bool FilteredAccelerometer::isReadyForNewIteration() const
{
    if (!worker)
        return false;
    return ready && (!pending.valid() || isResultReady());
}

std::future_status FilteredAccelerometer::futureStatus() const
{
    return pending.wait_for(std::chrono::seconds(0));
}

void FilteredAccelerometer::waitForMeasurement() const
{
    if (pending.valid())
        pending.wait();
}

} // namespace accelerometer
