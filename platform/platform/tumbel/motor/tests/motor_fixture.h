// The simulated second board with everything the motors need: the register
// window mapped, the FPGA event dispatcher running on the simulated
// interrupt device, the motor-class stand-in installed, and the driver
// clock on simulated time.
#pragma once

#include <chrono>
#include <memory>

#include "tumbel_testing/board_test.h"
#include "tumbel_testing/fake_clock.h"

namespace motortest {

class MotorBoard : public tumbeltest::BoardTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The digital zoom block runs at 60 frames a second.
    static constexpr std::chrono::nanoseconds frame{16666666};
    void frames(int count);
    void advance(std::chrono::milliseconds time);
    tumbel_sim::MotorClass& motors() { return board().motors(); }
    tumbel_sim::DzoomBlock& block() { return board().dzoom(); }

    std::unique_ptr<tumbeltest::FakeClock> clock;
};

} // namespace motortest
