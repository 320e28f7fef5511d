#include "tumbel_testing/board_test.h"

#include "fpga/fpgareg.h"

namespace tumbeltest {

testsupport::TempSysroot& sysroot()
{
    static testsupport::TempSysroot root;
    return root;
}

void BoardTest::SetUp()
{
    sysroot();
    power_on();
}

void BoardTest::TearDown()
{
    fpgareg_release();
    board_.reset();
}

void BoardTest::power_on(const tumbel_sim::BoardConfig& config)
{
    fpgareg_release();
    board_.reset();
    board_ = std::make_unique<tumbel_sim::Board>(config);
}

uint32_t BoardTest::offset_of(void* block, unsigned offset)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block) + offset - reinterpret_cast<uintptr_t>(vaddr));
}

uint32_t BoardTest::word(void* block, unsigned offset)
{
    return board_->window().read(offset_of(block, offset));
}

void BoardTest::set_word(void* block, unsigned offset, uint32_t value)
{
    board_->window().write(offset_of(block, offset), value);
}

} // namespace tumbeltest
