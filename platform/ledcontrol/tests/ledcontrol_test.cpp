// LED requests and blink patterns on simulated time, seen on the simulated
// board: the camera LED's FPGA bit and the status LED's command file.
#include "ledcontrol/ledcontrol.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boardtest/board_test.h"
#include "eventlog/capture.h"
#include "eventlog/eventlog.h"
#include "eventlog/peer_lines.h"
#include "fpga/fpga.h"
#include "kvos/kvos_time.h"
#include "ledcontrol/led_patterns.h"

namespace {

class LedPatterns : public boardtest::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        iomapbus();
        led_engine_init(&engine, internalLedSetMode);
    }

    // Runs the task's waits with no request arriving: each wait times out
    // after exactly what the engine asked for.
    std::vector<int> wait_and_step(int steps)
    {
        std::vector<int> waits;
        for (int i = 0; i < steps; ++i) {
            const int wait = led_engine_next_wait(&engine);
            waits.push_back(wait);
            if (wait < 0)
                break;
            led_engine_elapse(&engine, wait);
        }
        return waits;
    }

    bool camera() { return board().front_end().camera_led(); }
    std::string status() { return board().hwmon().status_led(); }

    led_engine engine;
};

TEST_F(LedPatterns, SlowBlinkOnTheCameraLedUntilTheNextRequest)
{
    led_engine_apply(&engine, LED_CAMERA, LED_MODE_SLOW);
    EXPECT_EQ(led_engine_next_wait(&engine), 0) << "the first step is applied at once";
    led_engine_elapse(&engine, 0);
    EXPECT_TRUE(camera());
    EXPECT_EQ(led_engine_next_wait(&engine), 850);
    led_engine_elapse(&engine, 850);
    EXPECT_FALSE(camera());
    led_engine_elapse(&engine, 850);
    EXPECT_TRUE(camera()) << "the pattern starts again after its last step";
    led_engine_elapse(&engine, 600);
    EXPECT_TRUE(camera());
    EXPECT_EQ(led_engine_next_wait(&engine), 250);

    led_engine_apply(&engine, LED_CAMERA, LED_MODE_ON);
    EXPECT_TRUE(camera());
    EXPECT_EQ(led_engine_next_wait(&engine), -1);
    led_engine_apply(&engine, LED_CAMERA, LED_MODE_OFF);
    EXPECT_FALSE(camera());
}

TEST_F(LedPatterns, TwoPatternsShareTheWaits)
{
    led_engine_apply(&engine, LED_CAMERA, LED_MODE_FAST);
    led_engine_apply(&engine, LED_STATUS, LED_MODE_SLOW); // no hardware blink: software
    EXPECT_EQ(wait_and_step(6), (std::vector<int>{0, 250, 250, 250, 100, 150}));
    // Now 1000 ms in: the status LED went off at 850 ms, the camera LED
    // came on again at 1000 ms.
    EXPECT_EQ(status(), "off");
    EXPECT_TRUE(camera());
}

TEST_F(LedPatterns, StandbyIsTheHardwaresOnTheStatusLedAndSoftwareOnTheCameraLed)
{
    led_engine_apply(&engine, LED_STATUS, LED_MODE_STANDBY);
    EXPECT_EQ(status(), "standby");
    EXPECT_EQ(led_engine_next_wait(&engine), -1);

    led_engine_apply(&engine, LED_CAMERA, LED_MODE_STANDBY);
    EXPECT_EQ(wait_and_step(3), (std::vector<int>{0, 100, 100}));
    EXPECT_TRUE(camera());
}

TEST_F(LedPatterns, ModesTheLedCannotShowAreLogged)
{
    evlog::Capture log;
    led_engine_apply(&engine, LED_CAMERA, LED_MODE_ATTENTION);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ledControl: Unused led mode: 5\n",
                                                     "applyLedCommand: Failed to change LED(0x7) to mode 5\n"}));
    EXPECT_EQ(led_engine_next_wait(&engine), -1);
    log.clear();
    led_engine_apply(&engine, LED_HOME, LED_MODE_ON);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Failed to set led, invalid led-id 8  (mode 1)\n",
                                                     "applyLedCommand: Failed to change LED(0x8) to mode 1\n"}));
}

using LedTask = boardtest::BoardTest;

// The real task on the wall clock; only outcomes that do not depend on its
// timing are checked.
TEST_F(LedTask, RequestsReachTheLedsAndExitTurnsTheStatusLedOff)
{
    iomapbus();
    ASSERT_EQ(ledInit(), 1);
    EXPECT_EQ(ledSetState(1), 1);
    EXPECT_EQ(ledSetCamera(0), 1);
    for (int i = 0; i < 2000 && !board().front_end().camera_led(); ++i)
        KVOS_msleep(1);
    EXPECT_TRUE(board().front_end().camera_led());
    EXPECT_EQ(ledSetCamera(3), 0);
    EXPECT_EQ(ledExit(), 0);
    EXPECT_EQ(board().hwmon().status_led(), "off");
    EXPECT_TRUE(board().front_end().camera_led());
}

// A codec may ask for a mode the LED cannot show as often as it likes. Its
// calls' lines are limited on their own thread; the task, which handles
// each request later on its own, limits what a request writes there too.
TEST_F(LedTask, AFloodOfRequestsTheLedCannotShowWritesEachKindOfLineOnceAWindow)
{
    iomapbus();
    evlog::Capture log;
    ASSERT_EQ(ledInit(), 1);
    const auto start = std::chrono::steady_clock::now();
    {
        evlog::PeerLines codec;
        evlog::PeerCall call(codec);
        for (int i = 0; i < 2000; ++i) {
            // The queue is short: wait for a place as a slow codec would.
            for (int tries = 0; tries < 2000 && ledSet(LED_CAMERA, LED_MODE_ATTENTION) == 0; ++tries)
                KVOS_msleep(1);
        }
    }
    EXPECT_EQ(ledExit(), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t unused = 0;
    for (const std::string& line : log.lines())
        unused += line.rfind("ledControl: Unused led mode: 5", 0) == 0;
    EXPECT_GE(unused, 1u);
    // The line and its count, once each five seconds.
    EXPECT_LE(unused, 2 * (1 + static_cast<size_t>(seconds / 5))) << log.text().substr(0, 2000);
}

TEST(LedState, SystemStatesWithoutAnLedAreAcceptedAndLogged)
{
    evlog::Capture log;
    EXPECT_EQ(ledSetState(3), 1);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "internalLedSetStateQuorlix setting of led_system_state to 3 not implemented\n"});
    EXPECT_EQ(ledSetState(16), 0);
    EXPECT_EQ(ledSetState(-1), 0);
}

TEST(LedDeathTest, RequestsBeforeInitAreProgrammingErrors)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    EXPECT_DEATH(ledSet(LED_CAMERA, LED_MODE_ON), "ledControlInit");
}

} // namespace
