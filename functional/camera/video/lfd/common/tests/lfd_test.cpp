#include "lfd/lfd.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "aaatest/stats_board_test.h"
#include "comcore/com.h"
#include "comcore/console_output.h"
#include "eventlog/capture.h"
#include "fpga/fpga.h"
#include "lfd_internal.h"
#include "sensor/sensor.h"

namespace {

TEST(LfdBand, OnlyAPeakInBinsNineToElevenWithMostOfThePowerIsABand)
{
    struct Case {
        const char* name;
        double cycles; // per 32 samples
        double amplitude;
        double noise;
        bool band;
    };
    const Case cases[] = {
        {"steady", 0, 0, 0, false},
        {"period 3.2 samples", 10, 40, 0, true},
        {"bin 9", 9, 40, 0, true},
        {"bin 11", 11, 40, 0, true},
        {"bin 12", 12, 40, 0, false},
        {"bin 4", 4, 40, 0, false},
        {"bin 10 in broadband noise", 10, 10, 60, false},
    };
    for (const Case& c : cases) {
        int32_t d[LFD_SLOTS];
        unsigned seed = 7;
        for (int n = 0; n < LFD_SLOTS; ++n) {
            seed = seed * 1103515245u + 12345u;
            const double noise = c.noise * (static_cast<double>(seed >> 16 & 0x7FFF) / 0x7FFF - 0.5);
            d[n] = static_cast<int32_t>(std::lround(c.amplitude * std::cos(2 * M_PI * c.cycles * n / 32) + noise));
        }
        uint32_t spectrum[LFD_BINS];
        EXPECT_EQ(lfd_row_band(d, spectrum) != 0, c.band) << c.name;
    }
}

// Light-frequency detection on the simulated board, whose sensors integrate
// the scene's light over the integration time the sensor driver set.
class LfdLoop : public aaatest::StatsBoardTest {
protected:
    void SetUp() override
    {
        StatsBoardTest::SetUp();
        ports_ = {&board(), iomapbus_raw()};
        fpga_set_port_observer(boardtest::PortForwarder::observe, &ports_);
        board().statistics().set_exposure_source([](int s) {
            board::Statistics::Exposure e;
            e.integration_ms = sensor_get_integration_time(s);
            return e;
        });
        // The sensors take their power and then the driver's registers.
        step_frames(1);
        ASSERT_EQ(lfd_init(), 0);
        step_frames(1);
    }
    void TearDown() override
    {
        lfd_exit();
        board().statistics().set_exposure_source([](int) { return board::Statistics::Exposure{}; });
        fpga_set_port_observer(nullptr, nullptr);
        StatsBoardTest::TearDown();
    }

    static scene::Scene lit(int mains_hz)
    {
        scene::Scene s;
        s.background.radiance = 15;
        s.mains_hz = mains_hz;
        return s;
    }
    void run(int frames, int stable = 1)
    {
        for (int i = 0; i < frames; ++i) {
            step_frames(1);
            lfd_task(stable);
        }
    }
    // Runs frames until the automatic state is `state`; false after `limit`.
    bool run_until(int state, int limit)
    {
        for (int i = 0; i < limit; ++i) {
            if (lfd_get_auto_state() == state)
                return true;
            run(1);
        }
        return lfd_get_auto_state() == state;
    }
    // Whole flicker periods of `mains_hz` light in the integration time.
    static bool integrates_whole_periods(int mains_hz)
    {
        const double periods = sensor_get_integration_time(0) / 1000.0 * 2 * mains_hz;
        return std::fabs(periods - std::round(periods)) < 0.01;
    }

private:
    boardtest::PortForwarder ports_;
};

TEST_F(LfdLoop, StartsAt60HzWithTheIntegrationTimeOf60HzLight)
{
    EXPECT_EQ(lfd_get_light_freq(), 60);
    EXPECT_EQ(lfd_get_auto_state(), AUTO_START);
    EXPECT_EQ(video_light_get_frequency(), 1);
    EXPECT_TRUE(integrates_whole_periods(60));
}

TEST_F(LfdLoop, FiftyHertzFlickerSwitchesToTheFiftyHertzIntegrationTimeAndLocks)
{
    show(lit(50));
    ASSERT_FALSE(integrates_whole_periods(50));
    ASSERT_TRUE(run_until(AUTO_LOCKED, 200));
    EXPECT_EQ(lfd_get_light_freq(), 50);
    EXPECT_EQ(video_light_get_frequency(), 0);
    EXPECT_EQ(lfd_common_get_shutter_index(), 1u);
    EXPECT_TRUE(integrates_whole_periods(50));
    run(1);
    // The flicker is gone from the picture: what is left is sensor noise.
    const int before = level(0, 10, 5);
    run(3);
    EXPECT_NEAR(level(0, 10, 5), before, 8);
    run(400);
    EXPECT_EQ(lfd_get_auto_state(), AUTO_LOCKED);
}

TEST_F(LfdLoop, SixtyHertzFlickerAndSteadyLightStayAt60Hz)
{
    for (int hz : {60, 0}) {
        ASSERT_EQ(lfd_init(), 0);
        show(lit(hz));
        ASSERT_TRUE(run_until(AUTO_NEARLOCK, 200)) << hz;
        run(1);
        EXPECT_EQ(lfd_get_auto_state(), AUTO_START) << hz;
        EXPECT_EQ(lfd_get_light_freq(), 60) << hz;
        EXPECT_TRUE(integrates_whole_periods(60));
    }
}

TEST_F(LfdLoop, SixNegativePassesConfirm60HzAndMonitorIt)
{
    show(lit(0));
    ASSERT_TRUE(run_until(AUTO_MONITOR, 6 * 260));
    EXPECT_EQ(lfd_get_light_freq(), 60);
    EXPECT_EQ(lfd_get_monitor_state(), MONITOR_START);

    // The light changes to 50 Hz: the monitor's one-row check sees it and
    // starts a full detection, which switches.
    show(lit(50));
    ASSERT_TRUE(run_until(AUTO_LOCKED, 180 + 80 + 200));
    EXPECT_EQ(lfd_get_light_freq(), 50);
}

TEST_F(LfdLoop, AnUnsettledImageRestartsTheCollection)
{
    show(lit(50));
    ASSERT_TRUE(run_until(AUTO_DATA_COLLECTION, 5));
    run(40);
    run(1, 0);
    EXPECT_EQ(lfd_get_auto_state(), AUTO_DATA_COLLECTION);
    // A whole pass of 32 samples, one every second frame, starts again.
    EXPECT_FALSE(run_until(AUTO_DETECTION, 60));
    ASSERT_TRUE(run_until(AUTO_DETECTION, 20));
    run(1);
    EXPECT_EQ(lfd_get_light_freq(), 50);
}

TEST_F(LfdLoop, ManualRequestsTakeEffectAtTheNextTask)
{
    evlog::Capture log;
    EXPECT_EQ(lfd_common_set_light_frequency(50), 1);
    EXPECT_TRUE(log.contains("lfd_common_set_light_frequency: Task not allowed...LFD not in manual mode\n"));
    lfd_common_set_manual_mode();
    EXPECT_EQ(lfd_common_set_light_frequency(55), 1);
    EXPECT_TRUE(log.contains("lfd_common_set_light_frequency: Light Frequency should be either 50 or 60\n"));
    EXPECT_EQ(lfd_common_set_light_frequency(50), 0);
    EXPECT_EQ(lfd_get_light_freq(), 60);
    run(1);
    EXPECT_EQ(lfd_common_get_mode(), 0);
    EXPECT_EQ(lfd_get_light_freq(), 50);
    run(1);
    EXPECT_TRUE(integrates_whole_periods(50));

    lfd_reset();
    run(1);
    EXPECT_EQ(lfd_common_get_mode(), 1);
    EXPECT_EQ(lfd_get_light_freq(), 60);
    EXPECT_TRUE(log.contains("lfd_reset()\n"));
}

} // namespace

namespace {

struct TextChannel {
    static int print(console_output* c, const char* format, va_list args)
    {
        char line[256];
        vsnprintf(line, sizeof line, format, args);
        reinterpret_cast<TextChannel*>(c->context)->text += line;
        return 0;
    }
    std::string text;
    console_output co{print, nullptr, nullptr, reinterpret_cast<uintptr_t>(this), 0};
};

TEST(LfdDebug, LinesReachTheEnablingSessionUpToTheirLevelUntilItCloses)
{
    ASSERT_EQ(com_init(), 1);
    // The lines come from the event loop, so they take the session's
    // asynchronous channel, never the command channel (the peer's socket).
    TextChannel channel;
    TextChannel command_channel;
    com_open_args args = {};
    args.co = &command_channel.co;
    args.async_co = &channel.co;
    com_session* session = com_open(&args);
    ASSERT_NE(session, nullptr);
    lfd_enable_debug(session);
    lfd_set_debug_level(2);
    lfd_common_auto_reset();
    EXPECT_EQ(channel.text, "");
    lfd_set_debug_level(3);
    lfd_common_auto_reset();
    EXPECT_EQ(channel.text, "lfd_common_auto_reset: LFD mode set to AUTO_START\n");
    EXPECT_TRUE(lfd_is_debug());
    EXPECT_EQ(command_channel.text, "");

    com_close(session);
    EXPECT_FALSE(lfd_is_debug());
    lfd_common_auto_reset();
    lfd_set_debug_level(0);
    com_finalize();
}

} // namespace
