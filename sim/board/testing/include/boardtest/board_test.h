// A test fixture that powers on a fresh simulated board for every test.
//
// The drivers map the board's device files once per process, as they do on
// the camera, so all tests of a program share one temporary system root and
// each test powers the board on again in it.
#pragma once

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "board/board.h"
#include "testsupport/sysroot_fixture.h"

namespace boardtest {

testsupport::TempSysroot& shared_sysroot();

// Forwards a driver's port-register writes to a board: give `observe` and a
// forwarder to fpga_set_port_observer. `bus_base` is where the driver maps
// the register bus.
struct PortForwarder {
    board::Board* board = nullptr;
    const volatile void* bus_base = nullptr;
    static void observe(volatile void* reg, uint32_t value, void* ctx);
};

// Powers on a board per test; the drivers' port writes reach it, as a board
// in the same process hears them.
class BoardTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Powers the board off and on again with `config`.
    void power_on(const board::BoardConfig& config = {});
    board::Board& board() { return *board_; }
    // Advances simulated time by whole frames (and lands mid-frame).
    void step_frames(int frames);
    // Advances simulated time without crossing a frame boundary.
    void step_within_frame();
    // Powers the first sensor on, without noise, before a plain background
    // whose radiance is read from `radiance` at every frame, so that a test
    // can change the picture between frames.
    void show_plain_scene(const double& radiance);

private:
    std::unique_ptr<board::Board> board_;
    board::BoardConfig config_;
    PortForwarder ports_;
};

} // namespace boardtest
