/*
 * Drives the front-end register helpers on a simulated board and checks the words they leave in
 * the block at mempmap.cam0.front_end. The fixture starts the board, puts a fake clock on it and
 * initialises register access, so waits are recorded in clock->sleeps. Tests set simulated
 * hardware state, call a helper, then read registers back by byte offset.
 */
#include "devops/devops.h"
#include "fpga/frontend_utils.h"

#include <gtest/gtest.h>

#include <memory>

#include "fpga/fpgareg.h"
#include "sensor/imx172.h"
#include "sensor/sensor.h"
#include "tumbel_testing/board_test.h"
#include "tumbel_testing/fake_clock.h"

namespace {

class FrontEnd : public tumbeltest::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        clock = std::make_unique<tumbeltest::FakeClock>(&board());
        ASSERT_EQ(fpgareg_init(), 0);
    }
    void TearDown() override
    {
        // The clock was built on the board's address, so it goes before the base class tears down.
        clock.reset();
        BoardTest::TearDown();
    }
    uint32_t reg(unsigned offset) { return word(mempmap.cam0.front_end, offset); }

    std::unique_ptr<tumbeltest::FakeClock> clock;
};

TEST_F(FrontEnd, TimingOfEachSensor)
{
    struct Case {
        bool imx121;
        uint32_t ver_backporch;
        uint32_t ignore_start;
    };
    for (const Case& c : {Case{true, 27, 116}, Case{false, 31, 124}}) {
        power_on({c.imx121});
        kv_devops_install(KV_DEVCLASS_SPI, board().spi_sensor().ops());
        ASSERT_EQ(fpgareg_init(), 0);
        // The driver pointer is global; without this the second case would start from the driver
        // chosen in the first.
        sensor = &imx172_sensor;
        ASSERT_EQ(sensor_init(), 0); // picks the driver of the fitted sensor
        frontend_set_sensor_timing();
        sensor_exit();
        kv_devops_install(KV_DEVCLASS_SPI, nullptr);
        EXPECT_EQ(reg(0x0C), 2200u);
        EXPECT_EQ(reg(0x10), c.ver_backporch);
        EXPECT_EQ(reg(0x14), 2168u);
        EXPECT_EQ(reg(0x18), 546u);
        EXPECT_EQ(reg(0x1C), 20u);
        EXPECT_EQ(reg(0x20), c.ignore_start);
        EXPECT_EQ(reg(0x24), 1924u);
    }
}

TEST_F(FrontEnd, PllWait)
{
    board().front_end().set_pll(true);
    board().step(board().now());
    EXPECT_EQ(frontend_wait_for_pll_stable(), 0);
    EXPECT_EQ(clock->sleeps, std::vector<unsigned>{20});

    clock->sleeps.clear();
    board().front_end().set_pll(true, true);
    EXPECT_EQ(frontend_wait_for_pll_stable(), -1);
    // Parentheses make 100 entries of 20, the full retry budget; the braces above make one entry
    // of 20.
    EXPECT_EQ(clock->sleeps, std::vector<unsigned>(100, 20));

    clock->sleeps.clear();
    board().front_end().set_pll(false);
    board().step(board().now());
    EXPECT_EQ(frontend_wait_for_pll_stable(), -1);
    EXPECT_EQ(clock->sleeps.size(), 100u);
}

TEST_F(FrontEnd, InterruptGroup)
{
    frontend_interrupt_enable(1);
    // 0x370 is bits 4, 5, 6, 8 and 9, so bit 7 below does not count as an interrupt while bit 9
    // does.
    EXPECT_EQ(reg(0x08), 0x370u);
    set_word(mempmap.cam0.front_end, 0x04, 1u << 7);
    EXPECT_EQ(frontend_is_interrupt_set(), 0);
    set_word(mempmap.cam0.front_end, 0x04, 1u << 9);
    EXPECT_EQ(frontend_is_interrupt_set(), 1);
    set_word(mempmap.cam0.front_end, 0x04, 0x81);
    frontend_interrupt_clear();
    // Clearing ORs the group into the word already there: 0x81 becomes 0x3F1.
    EXPECT_EQ(reg(0x04), 0x81u | 0x370u);
    frontend_interrupt_enable(0);
    EXPECT_EQ(reg(0x08), 0u);
}

TEST_F(FrontEnd, SwitchesAndReset)
{
    // Bit 5 is inverted: enabling the IMX121 clears it.
    frontend_imx121_enable(0);
    EXPECT_EQ(reg(0) >> 5 & 1, 1u);
    frontend_imx121_enable(1);
    EXPECT_EQ(reg(0) >> 5 & 1, 0u);
    frontend_30p_enable(1);
    EXPECT_EQ(is_frontend_30p_enabled(), 1);
    EXPECT_EQ(frontend_reset(), 0);
    EXPECT_EQ(reg(0) >> 31, 1u);
    EXPECT_EQ(reg(0x28), 0x3FFu);
}

} // namespace
