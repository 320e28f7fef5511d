// Gains, black levels and noise-filter parameters.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "boardtest/board_test.h"
#include "ipp/ipp.h"
#include "ipp/ipp_regs.h"
#include "ipp_internal.h"

namespace {

using IppFilters = boardtest::BoardTest;

// `block` counts within a half: 1 digital gain, 2 bilateral, 3 temporal, 4 noise estimator, 8
// frame writer, 9 frame reader.
k90305_block half(int which, int block)
{
    return get_ipp(0)[(which ? IPP_EAST : IPP_WEST) + block];
}

// Covers a value above the cap, one exactly on it and one well below; red, green and blue sit at
// offsets 0, 4 and 8.
TEST_F(IppFilters, BlackLevelIsCappedAt4095)
{
    ipp_set_blacklevel_red(0, 5000);
    ipp_set_blacklevel_green(0, 4095);
    ipp_set_blacklevel_blue(0, 17);
    k90305_block black = get_ipp(0)[IPP_BLACK_LEVEL];
    EXPECT_EQ(ioread32(black, 0), 4095u);
    EXPECT_EQ(ioread32(black, 4), 4095u);
    EXPECT_EQ(ioread32(black, 8), 17u);
}

// A console task's register write waits while another thread is inside an
// operation of the driver, and lands once it is out.
TEST_F(IppFilters, AWriteFromAnotherThreadWaitsForTheDriversLock)
{
    std::unique_lock held(ipp_register_lock());
    // Needs a real second thread: the lock is recursive, so a call from this thread would pass
    // straight through, and a deferred task would not report a timeout.
    auto console = std::async(std::launch::async, [] { ipp_set_blacklevel_red(0, 17); });
    EXPECT_EQ(console.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_NE(ioread32(get_ipp(0)[IPP_BLACK_LEVEL], 0), 17u);
    // Must come before get(), which would otherwise wait forever for a task blocked on this lock.
    held.unlock();
    console.get();
    EXPECT_EQ(ioread32(get_ipp(0)[IPP_BLACK_LEVEL], 0), 17u);
}

// Colour 0 is red, 1 green and 2 blue, while the registers follow the tile order, so colour 1
// lands at both 0x08 and 0x14.
TEST_F(IppFilters, ColourIndexReachesTheTilePositionsOfBothHalves)
{
    // Tile order G, R, B, G: green writes both G registers.
    ipp_tfilter_set_read_noise_var(0, 1, 7);
    ipp_tfilter_set_read_noise_var(0, 0, 9);
    ipp_tfilter_set_read_noise_var(0, 2, 11);
    for (int h = 0; h < 2; ++h) {
        k90305_block temporal = half(h, 3);
        EXPECT_EQ(ioread32(temporal, 0x08), 7u);
        EXPECT_EQ(ioread32(temporal, 0x0C), 9u);
        EXPECT_EQ(ioread32(temporal, 0x10), 11u);
        EXPECT_EQ(ioread32(temporal, 0x14), 7u);
    }
    EXPECT_FLOAT_EQ(ipp_tfilter_get_read_noise_var(0, 2), 11);
}

// Each case sets colour 0 and checks the raw register in both halves, then the value the getter
// derives from it.
TEST_F(IppFilters, SettersScaleRoundAndNeverGoNegative)
{
    struct Case {
        void (*set)(int, int, float);
        float (*get)(int, int);
        float value;
        // What the register can represent, not what was asked for: 1.3 * 32 = 41.6 is stored as 42
        // and reads back as 1.3125.
        float read_back;
        int block;
        unsigned red_register;
        uint32_t stored;
    };
    // Rounding differs by setter: the temporal black offset takes 127.5 to 128, while the
    // estimator's cuts 64.9 to 64. Conversion gain is in sixteenths, so 2.55 * 16 = 40.8 becomes
    // 41. Negative inputs store 0, and 1e12 stops at the largest 32-bit value.
    const Case cases[] = {
        {ipp_blfilter_set_diffstr_scaler, ipp_blfilter_get_diffstr_scaler, 1.3f, 42 / 32.0f, 2, 0x0C, 42},
        {ipp_tfilter_set_black_offset, ipp_tfilter_get_black_offset, 127.5f, 128, 3, 0x1C, 128},
        {ipp_tfilter_set_black_offset, ipp_tfilter_get_black_offset, -5, 0, 3, 0x1C, 0},
        {ipp_nest_set_conversion_gain, ipp_nest_get_conversion_gain, 2.55f, 2.5625f, 4, 0x14, 41},
        {ipp_nest_set_black_offset, ipp_nest_get_black_offset, 64.9f, 64, 4, 0x04, 64},
        {ipp_nest_set_black_offset, ipp_nest_get_black_offset, -3.7f, 0, 4, 0x04, 0},
        {ipp_nest_set_black_offset, ipp_nest_get_black_offset, 1e12f, 4294967295.0f, 4, 0x04, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        c.set(0, 0, c.value);
        EXPECT_EQ(ioread32(half(0, c.block), c.red_register), c.stored) << c.value;
        EXPECT_EQ(ioread32(half(1, c.block), c.red_register), c.stored) << c.value;
        EXPECT_FLOAT_EQ(c.get(0, 0), c.read_back) << c.value;
    }
}

// The fallback is 0 for the bilateral scaler but -1 for the others, and an index below the range
// is treated like one above it.
TEST_F(IppFilters, GettersForAnUnknownColourGiveTheirFallback)
{
    EXPECT_EQ(ipp_blfilter_get_diffstr_scaler(0, 3), 0);
    EXPECT_EQ(ipp_tfilter_get_black_offset(0, 3), -1);
    EXPECT_EQ(ipp_tfilter_get_mstat_threshold(0, -1), -1);
    EXPECT_EQ(ipp_nest_get_conversion_gain(0, 3), -1);
    ipp_tfilter_set_black_offset(0, 3, 99); // writes nothing
    // Covers all four tile positions of the black offset, so a stray write to any of them shows.
    for (unsigned offset = 0x18; offset <= 0x24; offset += 4)
        EXPECT_EQ(ioread32(half(0, 3), offset), 0u);
}

// The gain is in units of 1/1024 and the register in eighths. 8 * 1168 / 1024 = 9.125 is stored as
// 9, and the getter returns 9 / 8 = 1.125 without dividing the gain out again.
TEST_F(IppFilters, MotionThresholdIsScaledByTheDigitalGain)
{
    ipp_set_digital_gains(0, default_digital_gains);
    ipp_tfilter_set_mstat_threshold(0, 0, 1.0f);
    EXPECT_EQ(ioread32(half(0, 3), 0x30), 9u); // truncate(8 * 1168 / 1024)
    EXPECT_FLOAT_EQ(ipp_tfilter_get_mstat_threshold(0, 0), 1.125f);

    // Halves caught mid-update: the west gain still scales the threshold.
    iowrite32(half(1, 1), 0x08, 1024);
    ipp_tfilter_set_mstat_threshold(0, 2, 1.0f);
    // Had the east gain of 1024 been used, the result would be 8.
    EXPECT_EQ(ioread32(half(0, 3), 0x34), 22u); // truncate(8 * 2914 / 1024)
}

// The outputs are filled with 1, 2, 3 beforehand so that an untouched array can be told from one
// that was written.
TEST_F(IppFilters, DigitalGainsReadOnlyWhenBothHalvesAgree)
{
    const int32_t gains[3] = {1100, 1024, 2000};
    ipp_set_digital_gains(0, gains);
    int32_t out[3] = {1, 2, 3};
    get_digital_gains(0, out);
    EXPECT_EQ(out[0], 1100);
    EXPECT_EQ(out[2], 2000);

    // One differing register in the east half is enough to withhold all three gains, including the
    // two that still agree.
    iowrite32(half(1, 1), 0x04, 999);
    int32_t kept[3] = {1, 2, 3};
    get_digital_gains(0, kept);
    EXPECT_EQ(kept[0], 1);
    EXPECT_EQ(kept[1], 2);
    EXPECT_EQ(kept[2], 3);
}

// Each channel has 16 registers, 0x40 bytes apart. Setting channel 0 to 10 puts 2 in the first
// register and 10 in the other fifteen.
TEST_F(IppFilters, RedundantTransformThresholdsAndBypass)
{
    k90305_block rt = get_ipp(0)[IPP_RTFILTER];
    ipp_rtfilter_set_threshold(0, 0, 10);
    EXPECT_EQ(ioread32(rt, 0), 2u);
    for (unsigned reg = 1; reg < 16; ++reg)
        EXPECT_EQ(ioread32(rt, 4 * reg), 10u) << reg;
    EXPECT_FLOAT_EQ(ipp_rtfilter_get_threshold(0), 10);

    // Plants a nonzero value in channel 1 to prove that the setter actively writes 0 there, rather
    // than leaving the register alone.
    iowrite32(rt, 0x40 + 12, 5);
    ipp_rtfilter_set_threshold(0, 1, 10);
    EXPECT_EQ(ioread32(rt, 0x40 + 12), 0u);

    ipp_rtfilter_bypass_enable(0);
    // Despite its name, this returns 1 while the bypass is on and 0 once it is off.
    EXPECT_EQ(ipp_rtfilter_is_enabled(0), 1);
    EXPECT_EQ(ioread32(rt, 4 * 5), 0u);
    // A threshold set during bypass is not kept: the register stays 0, and ending the bypass does
    // not bring it back, so it has to be set again afterwards.
    ipp_rtfilter_set_threshold(0, 0, 10);
    EXPECT_EQ(ioread32(rt, 4 * 5), 0u);
    ipp_rtfilter_bypass_disable(0);
    EXPECT_EQ(ipp_rtfilter_is_enabled(0), 0);
    EXPECT_EQ(ioread32(rt, 4 * 5), 0u);
    ipp_rtfilter_set_threshold(0, 0, 10);
    EXPECT_EQ(ioread32(rt, 4 * 5), 10u);
}

// The bits have opposite senses: a filter runs when its bypass bit is 0, a frame path when its
// enable bit is 1.
TEST_F(IppFilters, NoiseReductionSwitchesBothHalves)
{
    set_noise_reduction_enable(0, 1);
    for (int h = 0; h < 2; ++h) {
        EXPECT_EQ(ioread32(half(h, 2), 0) & 1u, 0u); // bilateral bypass off
        EXPECT_EQ(ioread32(half(h, 3), 0) & 1u, 0u); // temporal bypass off
        EXPECT_EQ(ioread32(half(h, 8), 0) & 1u, 1u); // frame writer on
        EXPECT_EQ(ioread32(half(h, 9), 0) & 1u, 1u); // frame reader on
    }
    set_noise_reduction_enable(0, 0);
    for (int h = 0; h < 2; ++h) {
        EXPECT_EQ(ipp_blfiler_is_bypass_enabled(0), 1);
        EXPECT_EQ(ioread32(half(h, 3), 0) & 1u, 1u);
        EXPECT_EQ(ioread32(half(h, 8), 0) & 1u, 0u);
        EXPECT_EQ(ioread32(half(h, 9), 0) & 1u, 0u);
    }
    EXPECT_FLOAT_EQ(ipp_nest_get_noise_var_scale(2), 0.25f);
}

} // namespace
