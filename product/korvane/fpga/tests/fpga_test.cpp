#include "fpga/fpga.h"

#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "board/clocks.h"
#include "board/fpga_map.h"
#include "boardtest/board_test.h"
#include "eventlog/capture.h"

namespace {

using boardtest::BoardTest;

uintptr_t offset_of(k90305_block block, uintptr_t base)
{
    return reinterpret_cast<uintptr_t>(block) - base;
}

// The table only does arithmetic on the base, so any base will do; a wrong
// run length shifts every later slot and shows here.
TEST(BlockTable, SlotOffsetsFromAnyBase)
{
    struct Slot {
        int slot;
        uintptr_t offset;
    };
    const Slot slots[] = {
        {0, 0x000000},   {1, 0x020000},   {2, 0x040000},   {3, 0x060000},   {4, 0x060080},   {11, 0x060400},
        {12, 0x080000},  {21, 0x0A0000},  {38, 0x0C0400},  {39, 0x0E0000},  {40, 0x0E1000},  {41, 0x0E2000},
        {48, 0x0E2340},  {50, 0x0E2400},  {51, 0x0E3000},  {61, 0x0E4000},  {63, 0x0E5100},  {69, 0x0E5700},
        {74, 0x0E5C00},  {75, 0x0E6000},  {77, 0x0E8000},  {78, 0x0F0000},  {100, 0x0F4000}, {116, 0x0F8000},
        {117, 0x100000}, {124, 0x107000}, {125, 0x120000}, {126, 0x121000}, {127, 0x122000}, {132, 0x127000},
        {133, 0x140000}, {134, 0x140100}, {137, 0x140400}, {138, 0x141000}, {144, 0x141600}, {145, 0x142000},
        {146, 0x160000}, {148, 0x162000}, {149, 0x180000}, {150, 0x180040}, {156, 0x1801C0}, {157, 0x180200},
        {164, 0x1803C0}, {165, 0x180400}, {172, 0x1805C0}, {173, 0x1A0000}, {174, 0x1C0000}, {175, 0x1E0000},
        {73, 0x0E5B00},  {112, 0x0F5B00},
    };
    for (uintptr_t base : {uintptr_t{0x10000}, uintptr_t{0xFF200000}}) {
        k90305_block table[K90305_NUM_BLOCKS] = {};
        k90305_cpu(table, reinterpret_cast<volatile void*>(base));
        for (const Slot& s : slots)
            EXPECT_EQ(offset_of(table[s.slot], base), s.offset) << "slot " << s.slot;
        // Every slot is filled, inside the window and in ascending order.
        for (int slot = 1; slot < K90305_NUM_BLOCKS; ++slot)
            EXPECT_GT(offset_of(table[slot], base), offset_of(table[slot - 1], base)) << slot;
        EXPECT_LT(offset_of(table[K90305_NUM_BLOCKS - 1], base), FPGA_REGBUS_SIZE);
    }
}

// Every block where the simulated FPGA design has it.
TEST(BlockTable, EveryBlockWhereTheDesignHasIt)
{
    static_assert(K90305_NUM_BLOCKS == board::fpga::NUM_BLOCKS);
    const uintptr_t base = 0x10000;
    k90305_block table[K90305_NUM_BLOCKS] = {};
    k90305_cpu(table, reinterpret_cast<volatile void*>(base));
    for (int slot = 0; slot < K90305_NUM_BLOCKS; ++slot)
        EXPECT_EQ(offset_of(table[slot], base), board::fpga::block(slot)) << "slot " << slot;
}

using FpgaBus = BoardTest;

TEST_F(FpgaBus, MapsOnceAndSharesRegistersWithTheBoard)
{
    k90305_block* table = iomapbus();
    EXPECT_EQ(iomapbus(), table);
    EXPECT_EQ(static_cast<volatile void*>(table[0]), iomapbus_raw());

    fpga_frontend_ctrl_modify(0, FRONTEND_CTRL_CAMERA_LED);
    EXPECT_TRUE(board().front_end().camera_led());
    fpga_frontend_ctrl_modify(FRONTEND_CTRL_CAMERA_LED, 0);
    EXPECT_FALSE(board().front_end().camera_led());
}

using FpgaBusDeathTest = BoardTest;

// A run past the register window hits a guard page instead of a neighbouring
// mapping.
TEST_F(FpgaBusDeathTest, GuardPagesAroundTheRegisterWindow)
{
    auto* base = static_cast<volatile uint8_t*>(iomapbus_raw());
    EXPECT_DEATH(ioread32(reinterpret_cast<k90305_block>(base + FPGA_REGBUS_SIZE), 0), "");
    EXPECT_DEATH(ioread32(reinterpret_cast<k90305_block>(base - 4), 0), "");
}

TEST_F(FpgaBus, ReadsTheChipId)
{
    EXPECT_EQ(get_fpga_chip_id(), board::TopLevel::CHIP_ID);
}

TEST_F(FpgaBus, AStuckChipIdIsAnErrorNotAHang)
{
    power_on({.chip_id_stuck = true});
    evlog::Capture log;
    EXPECT_EQ(get_fpga_chip_id(), 0u);
    EXPECT_TRUE(log.contains("get_fpga_chip_id: ERROR: chip id not ready")) << log.text();
}

TEST_F(FpgaBus, AllClocksAtTheirFrequenciesPass)
{
    EXPECT_EQ(fpga_check_all_clocks(), 1);
    for (const fpga_clk_test& row : fpga_clk_tests) {
        EXPECT_EQ(row.error, 0) << row.name;
        EXPECT_EQ(row.measured, row.expected) << row.name;
    }
}

TEST_F(FpgaBus, ClockToleranceIsOnePercent)
{
    struct Case {
        board::Clocks::Clock clock;
        const char* row;
        uint32_t hz;
        int error;
    };
    const Case cases[] = {
        {board::Clocks::clk_200, "clk_200", 202000000, 0},  // exactly 1 % fast
        {board::Clocks::clk_200, "clk_200", 198000000, 0},  // exactly 1 % slow
        {board::Clocks::clk_200, "clk_200", 202020000, -1}, // 1.01 % fast
        {board::Clocks::clk_27m, "clk_27", 26727000, -1},   // 1.01 % slow
        {board::Clocks::core, "clk_mb_video", 0, -1},       // stopped
    };
    for (const Case& c : cases) {
        power_on();
        board().clocks().set_frequency(c.clock, c.hz);
        EXPECT_EQ(fpga_check_all_clocks(), c.error == 0 ? 1 : 0) << c.hz;
        for (const fpga_clk_test& row : fpga_clk_tests) {
            if (std::string(row.name) != c.row)
                continue;
            EXPECT_EQ(row.error, c.error) << row.name << " at " << c.hz;
            EXPECT_EQ(row.measured, c.hz) << row.name;
        }
    }
}

TEST_F(FpgaBus, PhysicalMappingKeepsThePageOffset)
{
    auto* reg = static_cast<volatile uint8_t*>(dev_mem_mmap(0xC0000230, 16));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(reg) & 0xFFF, 0x230u);
    *reinterpret_cast<volatile uint32_t*>(reg) = 0x1234;
    EXPECT_EQ(board().overlay().buffer_address(), 0x1234u);
}

TEST_F(FpgaBus, OverlayFramebufferIsMappedOnceAndSetsTheAddressOnce)
{
    uint32_t* pixels = fpga_overlay_framebuffer();
    EXPECT_EQ(board().overlay().buffer_address(), FPGA_OVERLAY_BUFFER_ADDR);
    pixels[FPGA_OVERLAY_WIDTH * 10 + 3] = 0xFF00FF00;
    EXPECT_EQ(board().overlay().pixels()[FPGA_OVERLAY_WIDTH * 10 + 3], 0xFF00FF00);

    power_on(); // the address register reads 0 again
    EXPECT_EQ(fpga_overlay_framebuffer(), pixels);
    EXPECT_EQ(board().overlay().buffer_address(), 0u);
}

// The LED task and the sensor driver change different bits of one register
// from two threads; neither may undo the other's change.
TEST_F(FpgaBus, FrontEndControlWritersKeepEachOthersBits)
{
    constexpr uint32_t led = FRONTEND_CTRL_CAMERA_LED;
    constexpr uint32_t sensor_bit = 1u << 0;
    auto toggle = [](uint32_t bit) {
        for (int i = 0; i < 20000; ++i)
            fpga_frontend_ctrl_modify(i % 2 ? bit : 0, i % 2 ? 0 : bit);
        fpga_frontend_ctrl_modify(0, bit);
    };
    iomapbus(); // made on the main thread first, as at start-up
    std::thread a(toggle, led);
    std::thread b(toggle, sensor_bit);
    a.join();
    b.join();
    EXPECT_EQ(ioread32(iomapbus()[K90305_SLOT_FRONTEND(0)], FRONTEND_CTRL) & (led | sensor_bit), led | sensor_bit);
}

} // namespace

namespace {

struct PortLog {
    std::vector<std::pair<const volatile void*, uint32_t>> writes;
    static void observe(volatile void* reg, uint32_t value, void* ctx)
    {
        static_cast<PortLog*>(ctx)->writes.emplace_back(reg, value);
    }
};

TEST_F(FpgaBus, EveryPortWriteIsSeenNotOnlyTheLast)
{
    k90305_block spi = iomapbus()[K90305_SLOT_SPI_MASTER(2)];
    PortLog log;
    fpga_set_port_observer(PortLog::observe, &log);
    for (uint32_t byte : {129u, 0u, 9u, 7u})
        fpga_port_write(spi, 0x04, byte);
    fpga_set_port_observer(nullptr, nullptr);
    fpga_port_write(spi, 0x04, 8);

    ASSERT_EQ(log.writes.size(), 4u);
    EXPECT_EQ(log.writes[0].first, spi + 1);
    EXPECT_EQ(log.writes[2].second, 9u);
    EXPECT_EQ(ioread32(spi, 0x04), 8u);
}

} // namespace
