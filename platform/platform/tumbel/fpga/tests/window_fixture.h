// A fresh simulated second board for every test, with the register window
// released after it. All tests of a program share one system root.
#pragma once

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "fpga/fpgareg.h"
#include "testsupport/sysroot_fixture.h"
#include "tumbel_sim/board.h"

inline testsupport::TempSysroot& sysroot()
{
    static testsupport::TempSysroot root;
    return root;
}

class FpgaWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        sysroot();
        board_ = std::make_unique<tumbel_sim::Board>();
    }
    void TearDown() override { fpgareg_release(); }

    // The window offset of a register of a mapped block.
    static uint32_t offset_of(void* block, unsigned offset = 0)
    {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block) + offset -
                                     reinterpret_cast<uintptr_t>(vaddr));
    }
    uint32_t word(void* block, unsigned offset = 0) { return board_->window().read(offset_of(block, offset)); }
    void set_word(void* block, unsigned offset, uint32_t value)
    {
        board_->window().write(offset_of(block, offset), value);
    }

    std::unique_ptr<tumbel_sim::Board> board_;
};
