/*
 * Brings up a simulated board for each test and connects the statistics readers to it. The clock
 * and the buffer driver are installed first, then the sensors are powered, and init_3a comes last;
 * stop() takes this down so that a test can also refit the board midway.
 */
#include "aaatest/stats_board_test.h"

#include <string>

#include "aaa-stats/aaa_stats.h"
#include "board/hwmon.h"
#include "board/seams.h"
#include "board/sysroot_file.h"
#include "devops/devops.h"

namespace aaatest {

void StatsBoardTest::SetUp()
{
    BoardTest::SetUp();
    start();
}

void StatsBoardTest::TearDown()
{
    // The readers must let go of their buffers while the board behind them still exists.
    stop();
    BoardTest::TearDown();
}

void StatsBoardTest::start()
{
    clock_ = board::simulated_time(board());
    KVOS_setClock(&clock_);
    kv_devops_install(KV_DEVCLASS_STATS_BUFFER, board().statistics().ops());
    for (int i = 0; i < AAA_NUM_SENSORS; ++i)
        board::write_sysroot_file(std::string(board::Hwmon::DIRECTORY) + "/power_sb" + std::to_string(i + 1), "on\n");
    // A sensor that has not settled yet ignores its SPI commands (the test
    // pattern among them).
    for (int frame = 0; frame < 10; ++frame) {
        step_frames(1);
        bool all = true;
        for (int i = 0; i < AAA_NUM_SENSORS; ++i)
            all = all && board().sensors().powered(i);
        // Steps at least two frames, and at most ten even if some sensor never reports power.
        if (all && frame >= 1)
            break;
    }
    init_3a();
    started_ = true;
}

void StatsBoardTest::stop()
{
    if (started_)
        exit_3a();
    started_ = false;
    // Removed only after exit_3a, which still releases its buffers through this driver.
    kv_devops_install(KV_DEVCLASS_STATS_BUFFER, nullptr);
    KVOS_setClock(nullptr);
}

void StatsBoardTest::refit(const board::BoardConfig& config)
{
    stop();
    power_on(config);
    start();
}

void StatsBoardTest::show(const scene::Scene& s)
{
    board().statistics().set_scene(s);
    step_frames(1);
}

void StatsBoardTest::show_test_pattern()
{
    // Page 129: register 117 switches the pattern on, 118 selects the
    // vertical bars.
    for (int i = 0; i < AAA_NUM_SENSORS; ++i)
        for (uint8_t byte :
             {uint8_t{129}, uint8_t{0}, uint8_t{117}, uint8_t{17}, uint8_t{129}, uint8_t{0}, uint8_t{118}, uint8_t{10}})
            board().sensors().spi_fifo_byte(i, byte);
    // The pattern reaches the statistics with the next frame, so one is stepped before returning.
    step_frames(1);
}

int StatsBoardTest::level(int sensor, int x, int y)
{
    return board().statistics().level(sensor, x, y);
}

} // namespace aaatest
