// metricsd's parts on a simulated board, their timers on simulated time.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/board.h"
#include "boardtest/board_test.h"
#include "devops/devops.h"
#include "metricsd/ArcMonitor.h"
#include "metricsd/PlatformMetricsReader.h"
#include "reactor/Listener.h"
#include "reactor_testing/SimulatedTimers.h"

namespace metricsdtest {

class MetricsdTest : public boardtest::BoardTest {
protected:
    void SetUp() override
    {
        boardtest::BoardTest::SetUp();
        kv_devops_install(KV_DEVCLASS_I2C, board().audio_chips().ops());
    }
    void TearDown() override
    {
        kv_devops_install(KV_DEVCLASS_I2C, nullptr);
        boardtest::BoardTest::TearDown();
    }
    board::Hwmon& hwmon() { return board().hwmon(); }
    testsupport::TempSysroot& root() { return boardtest::shared_sysroot(); }
    // Runs simulated time on; what was due has run when it returns.
    void advance(std::chrono::milliseconds span) { clock.advance(reactor, span); }

    socklib::Listener reactor{-1};
    reactortest::SimulatedTimers clock;
};

// What a listener of the reader and the ARC monitor was handed, in order.
struct Recorder : metricsd::PlatformMetricsReader::Listener, metricsd::ArcMonitor::Listener {
    struct Entry {
        std::string kind; // "metrics", "startup" or "error"
        std::chrono::milliseconds at;
    };
    explicit Recorder(const reactortest::SimulatedTimers& clock) : clock(clock) {}
    void on_metrics(const Velka::KorvanePlatformMetrics& m) override
    {
        metrics.push_back(m);
        entries.push_back({"metrics", clock.now()});
    }
    void on_startup_metrics(const Velka::KorvanePlatformStartupMetrics& m) override
    {
        startup.push_back(m);
        entries.push_back({"startup", clock.now()});
    }
    void on_error_metrics(const Velka::KorvanePlatformErrorMetrics& m) override
    {
        errors.push_back(m);
        entries.push_back({"error", clock.now()});
    }
    std::vector<std::string> kinds_at(std::chrono::milliseconds at) const
    {
        std::vector<std::string> kinds;
        for (const Entry& e : entries)
            if (e.at == at)
                kinds.push_back(e.kind);
        return kinds;
    }

    const reactortest::SimulatedTimers& clock;
    std::vector<Velka::KorvanePlatformMetrics> metrics;
    std::vector<Velka::KorvanePlatformStartupMetrics> startup;
    std::vector<Velka::KorvanePlatformErrorMetrics> errors;
    std::vector<Entry> entries;
};

} // namespace metricsdtest
