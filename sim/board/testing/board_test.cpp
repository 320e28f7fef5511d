#include "boardtest/board_test.h"

namespace boardtest {

testsupport::TempSysroot& shared_sysroot()
{
    static testsupport::TempSysroot root;
    return root;
}

void BoardTest::SetUp()
{
    shared_sysroot();
    power_on();
}

void BoardTest::TearDown()
{
    board_.reset();
}

void BoardTest::power_on(const board::BoardConfig& config)
{
    board_.reset();
    config_ = config;
    board_ = std::make_unique<board::Board>(config);
    // Start mid-frame, so that every later frame boundary is crossed cleanly.
    board_->step(config_.frame_period / 2);
}

void BoardTest::step_frames(int frames)
{
    board_->step(board_->now() + config_.frame_period * frames);
}

void BoardTest::step_within_frame()
{
    board_->step(board_->now() + config_.frame_period / 10);
}

} // namespace boardtest
