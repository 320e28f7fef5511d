// The board's health, sampled once a minute while someone listens: board
// temperatures, operating times, fans, rail powers, the kernel's load and
// memory figures and the camera's tilt, as one metrics record per pass. A
// start-up record (board revision, reason of the last reset, crash marker,
// uptime) is taken at construction and handed out once, ahead of the first
// metrics record of the process.
#pragma once

#include "reactor/ReactorScheduler.h"
#include "velka_interfaces/records.h"

namespace metricsd {

class PlatformMetricsReader {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void on_metrics(const Velka::KorvanePlatformMetrics& metrics) = 0;
        virtual void on_startup_metrics(const Velka::KorvanePlatformStartupMetrics& metrics) = 0;
    };

    static constexpr int PERIOD_MS = 60000;

    explicit PlatformMetricsReader(socklib::Listener& listener);
    PlatformMetricsReader(const PlatformMetricsReader&) = delete;
    PlatformMetricsReader& operator=(const PlatformMetricsReader&) = delete;

    // The single listener; a later call replaces it.
    void addListener(Listener* listener);
    // The first pass one period from now; again re-arms from now.
    void start();
    // The pending pass finds the reader stopped and ends without re-arming.
    void stop();

    void getMetrics();
    void getStartupMetrics();

    const Velka::KorvanePlatformStartupMetrics& startupMetrics() const { return startup_; }

private:
    ReactorScheduler scheduler_;
    Listener* listener_ = nullptr;
    Velka::KorvanePlatformStartupMetrics startup_{};
    bool running_ = false;
    bool startupSent_ = false;
};

} // namespace metricsd
