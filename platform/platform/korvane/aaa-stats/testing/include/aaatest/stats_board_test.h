// A fixture with a fresh simulated board whose sensors are powered and whose
// statistics run into the readers, on simulated time.
#pragma once

#include "board/seams.h"
#include "boardtest/board_test.h"
#include "scene/scene.h"
#include "sensor/sensor.h"

namespace aaatest {

class StatsBoardTest : public boardtest::BoardTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Powers the board on again with `config` and restarts the statistics.
    void refit(const board::BoardConfig& config);
    // Shows `s` from the next frame on.
    void show(const scene::Scene& s);
    void show_test_pattern();
    // The level the simulated FPGA gave cell (x, y) of `sensor`.
    int level(int sensor, int x, int y);

private:
    void start();
    void stop();

    kvos_clock clock_{};
    bool started_ = false;
};

} // namespace aaatest
