// Watches the HDMI audio return channel every 10 s: while it is routed to a
// transmitter, an error bit that the audio receiver keeps set across two
// checks counts as a failed check. Every 90th check the failures since the
// last report go to the listener as an "ARC_OUT_OF_SYNC" error record; a
// count of zero is never reported.
#pragma once

#include "reactor/ReactorScheduler.h"
#include "velka_interfaces/records.h"

namespace metricsd {

class ArcMonitor {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void on_error_metrics(const Velka::KorvanePlatformErrorMetrics& metrics) = 0;
    };

    static constexpr int PERIOD_MS = 10000;
    static constexpr int CHECKS_PER_REPORT = 90;
    // Registers of the audio receiver.
    static constexpr int ARC_OUTPUT = 52;
    static constexpr int ARC_STATUS = 44;

    // Arms the first check.
    explicit ArcMonitor(socklib::Listener& listener);
    ArcMonitor(const ArcMonitor&) = delete;
    ArcMonitor& operator=(const ArcMonitor&) = delete;

    void addListener(Listener* listener);
    bool hasArcFailed();
    void checkForFailure();

private:
    ReactorScheduler scheduler_;
    Listener* listener_ = nullptr;
    int countdown_ = CHECKS_PER_REPORT;
    unsigned failures_ = 0;
    int lastStatus_ = 2;
};

} // namespace metricsd
