// The camera's tilt for the application: the accelerometer is measured on a
// worker thread of its own, so the slow sysfs reads never hold up the event
// loop, and the last good orientation is kept. Measuring re-arms itself on
// the scheduler every 0.5 s (every 5 s in the relaxed periods) and stops for
// good after a failed measurement.
//
// Everything but the measurement itself runs on the scheduler's thread. The
// owner destroys the object only when the scheduler runs no more events.
#pragma once

#include <functional>
#include <future>
#include <memory>

#include "accelerometer/Orientation.h"
#include "accelerometer/TiltSource.h"
#include "director/Scheduler.h"
#include "kvos/kv_async_invoker.h"

struct accel_device;

namespace logging {
class Logger;
}

namespace accelerometer {

class FilteredAccelerometer : public TiltSource {
public:
    FilteredAccelerometer(std::shared_ptr<director::Scheduler> scheduler, logging::Logger& logger);
    ~FilteredAccelerometer() override;
    FilteredAccelerometer(const FilteredAccelerometer&) = delete;
    FilteredAccelerometer& operator=(const FilteredAccelerometer&) = delete;

    float getCurrentTilt() const override;
    void subscribe(std::function<void(Orientation)> subscriber);

    void init();
    void configure();
    void run();
    void oneIteration();
    void updateCurrentTilt();
    void notify_subscriber();
    bool isRelaxed();
    bool isResultReady() const;
    bool isReadyForNewIteration() const;
    // Requires a measurement in flight or finished.
    std::future_status futureStatus() const;
    // Waits until the measurement in flight, if any, has finished; lets
    // tests on simulated time keep the worker in step.
    void waitForMeasurement() const;

private:
    std::shared_ptr<director::Scheduler> scheduler;
    logging::Logger& logger;
    Orientation current;
    accel_device* device = nullptr;
    std::future<Orientation> pending;
    std::unique_ptr<kv::async_invoker<0>> worker;
    bool ready = false;
    std::function<void(Orientation)> subscriber;
    Orientation lastNotified;
};

} // namespace accelerometer
