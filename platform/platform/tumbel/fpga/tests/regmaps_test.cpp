#include "fpga/fpga_sprintf.h"
#include "fpga/regmaps.h"

#include "description.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A block of registers filled with a marker, so that untouched words show.
constexpr uint32_t untouched = 0xA5A5A5A5;

struct Block {
    explicit Block(size_t bytes) : words(bytes / 4, untouched) {}
    void* base() { return words.data(); }
    uint32_t at(unsigned offset) const { return words.at(offset / 4); }
    std::vector<uint32_t> words;
};

std::string print(void (*printer)(void*, fpga_print_buffer*, fpga_sink), void* block, int capacity = 1 << 16)
{
    std::vector<char> buffer(static_cast<size_t>(capacity), '\0');
    fpga_print_buffer rec{buffer.data(), capacity};
    printer(block, &rec, fpga_sprintf);
    return buffer.data();
}

TEST(RegmapPrinter, DzoomListMatchesItsDescription)
{
    Block block(0x100);
    EXPECT_EQ(print(info_init_m00287_dzoom_memmap_package_vhd_regmap, block.base()),
              regmap_test::expected_listing(regmap_test::read_description("m00287_dzoom"),
                                            reinterpret_cast<uintptr_t>(block.base())));
}

TEST(RegmapPrinter, AddressIsPrintedAsThirtyTwoBits)
{
    // A block high in a 64-bit address space still prints the 32-bit bus
    // address that the register tool looks up.
    void* high = reinterpret_cast<void*>(static_cast<uintptr_t>(0x7f00040C6000ULL));
    EXPECT_EQ(print(info_init_m00031_gamma_correction_memmap_package_vhd_regmap, high),
              "0x040c6000 m00031 gamma_curve (0x0)\n\n");
}

TEST(RegmapPrinter, I2cHasCommentsAndNoDefaults)
{
    Block block(0x20);
    std::string text = print(info_init_m00018_i2c_memmap_package_vhd_regmap, block.base());
    int lines = 0, comments = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        ++lines;
        comments += line.rfind("           /* ", 0) == 0;
    }
    EXPECT_EQ(lines, 12); // six comments, five registers, the empty line
    EXPECT_EQ(comments, 6);
    EXPECT_NE(text.find("/* I2C register declaration */"), std::string::npos);
    init_m00018_i2c_memmap_package_vhd_regmap(block.base());
    for (uint32_t word : block.words)
        EXPECT_EQ(word, untouched);
}

TEST(RegmapInit, WritesDefaultsAndLeavesStatusRegisters)
{
    struct Case {
        const char* map;
        void (*init)(void*);
        std::vector<std::pair<unsigned, uint32_t>> expected; // untouched marks a register left alone
    };
    const std::vector<Case> cases = {
        {"colour correction",
         init_m00380_colour_correction_memmap_package_vhd_regmap,
         {{0x00, 103},
          {0x04, 46},
          {0x08, static_cast<uint32_t>(-21)},
          {0x0C, static_cast<uint32_t>(-73)},
          {0x10, 221},
          {0x14, static_cast<uint32_t>(-20)},
          {0x18, static_cast<uint32_t>(-79)},
          {0x1C, static_cast<uint32_t>(-110)},
          {0x20, 317},
          {0x24, untouched}}},
        {"front end",
         init_m00252_front_end_memmap_package_vhd_regmap,
         {{0x00, untouched},
          {0x04, untouched},
          {0x08, untouched},
          {0x0C, 0x898},
          {0x10, 0x1B},
          {0x14, 0x878},
          {0x18, 0x222},
          {0x1C, 0x14},
          {0x20, 0x74},
          {0x24, 0x784},
          {0x28, 0x3FF},
          {0x2C, untouched}}},
        {"frame reader",
         init_m00289_frameread_memmap_package_vhd_regmap,
         {{0x00, 0}, {0x04, untouched}, {0x08, 0}, {0x0C, untouched}, {0x10, untouched}, {0x1C, 0x800}}},
        {"dzoom",
         init_m00287_dzoom_memmap_package_vhd_regmap,
         {{0x10, 0x784}, {0x14, 0x43c}, {0x20, 0x4000}, {0x38, untouched}, {0x44, 0xf09}, {0x5C, 0x879}}},
    };
    for (const Case& c : cases) {
        Block block(0x100);
        c.init(block.base());
        for (auto [offset, value] : c.expected)
            EXPECT_EQ(block.at(offset), value) << c.map << " at 0x" << std::hex << offset;
    }
}

TEST(RegmapInit, IppBusWritesEveryFrontGroupAndSkipsBlocksWithoutDefaults)
{
    Block bus(0x100000);
    initBus_m00268_ipp_memmap_package_vhd_regbus(bus.base());
    for (unsigned group : {0x40000u, 0x60000u, 0x80000u}) {
        EXPECT_EQ(bus.at(group + 0x08), 1u);              // demos_phase
        EXPECT_EQ(bus.at(group + 0x02000), 0x400u);       // gain_red
        EXPECT_EQ(bus.at(group + 0x0E000 + 0x04), 3u);    // correction sensor_alignment
        EXPECT_EQ(bus.at(group + 0x0C000 + 0x14), 0x64u); // num_frames_findmax
    }
    EXPECT_EQ(bus.at(0xA0000 + 0x20), 0x4000u);  // dzoom target_stride_g
    EXPECT_EQ(bus.at(0xC0000 + 0x04000), 0x40u); // black level red_offset
    for (unsigned csc : {0xCA000u, 0xCC000u})
        for (unsigned offset = 0; offset < 0x30; offset += 4)
            EXPECT_EQ(bus.at(csc + offset), untouched);
    for (unsigned offset = 0; offset < 0x10; offset += 4)
        EXPECT_EQ(bus.at(0xE0000 + offset), untouched); // latency measurement
}

TEST(RegmapPrinter, BusPrinterConcatenatesItsBlocks)
{
    Block bus(0x20000);
    std::string text = print(info_initBus_m00268_main_ipp_memmap_package_vhd_regbus, bus.base());
    uintptr_t base = reinterpret_cast<uintptr_t>(bus.base());
    EXPECT_EQ(text.rfind(print(info_init_m00268_main_ipp_memmap_package_vhd_regmap, bus.base()), 0), 0u);
    EXPECT_NE(text.find(print(info_init_m00156_image_mirror_memmap_package_vhd_regmap,
                              reinterpret_cast<void*>(base + 0x10000))),
              std::string::npos);
}

TEST(FpgaSprintf, KeepsRoomForTheTruncationWarning)
{
    std::vector<char> buffer(100, '\0');
    fpga_print_buffer rec{buffer.data(), 100};
    std::string ten(10, 'x');
    for (int i = 0; i < 7; ++i)
        fpga_sprintf(&rec, "%s", ten.c_str());
    EXPECT_EQ(std::string(buffer.data()), std::string(70, 'x'));
    fpga_sprintf(&rec, "%s", "a"); // 71 characters still fit below the reserve
    EXPECT_EQ(strlen(buffer.data()), 71u);
    fpga_sprintf(&rec, "%s", "b"); // 72 would not
    std::string text = buffer.data();
    EXPECT_EQ(text.substr(text.size() - 27), "\nWARNING: OUTPUT TRUNCATED\n");
    EXPECT_EQ(text.size(), 98u);
    std::string before = text;
    fpga_sprintf(&rec, "%s", "c");
    EXPECT_EQ(std::string(buffer.data()), before);
}

TEST(FpgaSprintf, TinyBufferGetsNothing)
{
    for (int capacity : {1, 28, 29}) {
        std::vector<char> buffer(static_cast<size_t>(capacity), '\0');
        fpga_print_buffer rec{buffer.data(), capacity};
        fpga_sprintf(&rec, "%s", "text");
        EXPECT_EQ(buffer[0], '\0') << capacity;
    }
}

} // namespace
