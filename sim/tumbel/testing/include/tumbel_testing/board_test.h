// A fresh simulated second board for every test, with the register window
// released after it.
//
// The drivers keep process-wide state (the mapped window, open devices), as
// on the camera, so all tests of a program share one temporary system root
// and each test powers the board on again in it.
#pragma once

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "testsupport/sysroot_fixture.h"
#include "tumbel_sim/board.h"

namespace tumbeltest {

testsupport::TempSysroot& sysroot();

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Powers the board off and on again with `config`.
    void power_on(const tumbel_sim::BoardConfig& config = {});
    tumbel_sim::Board& board() { return *board_; }

    // The window offset of a register of a mapped block.
    static uint32_t offset_of(void* block, unsigned offset = 0);
    uint32_t word(void* block, unsigned offset = 0);
    void set_word(void* block, unsigned offset, uint32_t value);

private:
    std::unique_ptr<tumbel_sim::Board> board_;
};

} // namespace tumbeltest
