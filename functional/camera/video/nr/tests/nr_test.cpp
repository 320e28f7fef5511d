// The noise filters of both simulated pipelines, read back as the simulated
// sensors' gain moves across the settings table's steps.
#include "nr/nr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "board/seams.h"
#include "boardtest/board_test.h"
#include "comcore/console_output.h"
#include "fpga/fpga.h"
#include "ipp/ipp.h"
#include "kvos/kvos_time.h"
#include "reactor/RemoteInvoker.h"
#include "sensor/sensor.h"

namespace {

using namespace std::chrono_literals;

// The tuning as shipped, written out again: the modifiers at -9, -6 ... 18 dB.
constexpr float MSTAT[10] = {0.5f, 1, 1.2f, 1.5f, 1.9f, 2.4f, 3, 4, 6, 8};
constexpr float TF_BLACK[10] = {1, 1, 1, 1, 1, 1, 0.95f, 0.9f, 0.875f, 0.85f};
constexpr float BL_SCALER[10] = {2, 1.9f, 1.8f, 1.7f, 1.6f, 1.5f, 1.4f, 1.3f, 1.2f, 1};
constexpr float RT_Y[10] = {1, 1, 1, 1, 1, 1.5f, 3, 3.75f, 5, 6};

// Linear between the two steps around the gain; the end steps beyond.
double modifier(const float (&m)[10], double gain)
{
    // The two end cases also keep below + 1 inside the ten entries further down.
    if (gain <= -9)
        return m[0];
    if (gain >= 18)
        return m[9];
    // The steps lie 3 dB apart from -9 dB. A gain of 1.5 dB gives position 3.5, so the result is
    // halfway between entries 3 and 4: for MSTAT, 1.5 + 0.5 * 0.4 = 1.7.
    const double position = (gain + 9) / 3;
    const int below = static_cast<int>(position);
    const double share = position - below;
    return m[below] + share * (m[below + 1] - m[below]);
}

// It is 2 at 0 dB and falls tenfold for 20 dB more, so about by half for 6 dB.
double conversion_gain(double gain)
{
    return 2 * std::pow(10.0, -gain / 20);
}

// A console whose output lands in a string. The context field carries this object's address to the
// static callback, so a copy of a Capture would still print into the original's text.
struct Capture {
    console_output co{print, nullptr, nullptr, reinterpret_cast<uintptr_t>(this), 0};
    std::string text;
    static int print(console_output* c, const char* format, va_list args)
    {
        char buf[4096];
        const int n = vsnprintf(buf, sizeof buf, format, args);
        // vsnprintf returns the length the full text would have had, not what it stored. The cap
        // stops append from reading past the buffer when a print exceeds 4095 characters, and a
        // negative result adds nothing.
        reinterpret_cast<Capture*>(c->context)->text.append(buf, n < 0 ? 0 : std::min<size_t>(n, sizeof buf - 1));
        return n;
    }
};

// Runs both pipelines on the simulated board, pipeline 0 on sensor 2 and pipeline 1 on sensor 3.
// The two get different digital gains, so a value computed for the wrong pipeline or colour shows
// up in the registers.
class NoiseReduction : public boardtest::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        // The settings table is global and some tests change its modifiers, so it is copied here
        // and put back in TearDown.
        std::memcpy(saved_, nr_settings, sizeof saved_);
        clock_ = board::simulated_time(board());
        // The clock is a member of the fixture, so TearDown takes the pointer back before the
        // fixture goes away.
        KVOS_setClock(&clock_);
        ASSERT_EQ(sensor_power_all_on(), 1);
        ASSERT_EQ(ipp_count(), 2);
        select(0, 2);
        select(1, 3);
        // Digital gains are given in 1024ths: 2048, 1024 and 1536 stand for 2, 1 and 1.5 on red,
        // green and blue.
        const int32_t unit[3] = {1024, 1024, 1024};
        const int32_t warm[3] = {2048, 1024, 1536};
        ipp_set_digital_gains(0, unit);
        ipp_set_digital_gains(1, warm);
        nr_controller_init();
    }
    void TearDown() override
    {
        // The enabled flag and the driver's bypass outlive the module: back
        // to the start state for the next test.
        nr_enable(nr_controller_get_object(0));
        nr_enable(nr_controller_get_object(1));
        // The objects used by the two enable calls come from the controller, so it is shut down
        // after them.
        nr_controller_exit();
        std::memcpy(nr_settings, saved_, sizeof saved_);
        KVOS_setClock(nullptr);
        BoardTest::TearDown();
    }
    void select(int ipp, int sensor)
    {
        ipp_sensor_select(ipp, sensor);
        step_frames(2);
        // A failed ASSERT leaves just this helper; the test is marked as failed, but SetUp goes on
        // with its next call.
        ASSERT_EQ(ipp_sensor_select_get(ipp), sensor);
    }
    // The gain the sensor really took, after its quantisation.
    float set_gain(int sensor, float db)
    {
        sensor_set_analog_gain(sensor, db);
        // Simulated time has to move on before the gain is read back. Callers compute their
        // expectations from the returned value, not from the one they asked for.
        board().step(board().now() + 1ms);
        return sensor_get_analog_gain(sensor);
    }

    nr_setting saved_[NR_SETTING_COUNT];
    kvos_clock clock_{};
};

// Compares the filter registers with values worked out from the gains read back. Tolerances are
// absolute and differ from register to register. The list holds gains on the 3 dB steps as well as
// between them, so both the table values and the interpolation are exercised.
TEST_F(NoiseReduction, BothPipelinesFollowTheirSensorGainAcrossTheSteps)
{
    for (float wanted : {-9.0f, -6.0f, -4.5f, -3.0f, 0.0f, 1.5f, 3.0f, 6.0f, 9.0f, 10.0f, 12.0f, 15.0f, 17.5f}) {
        SCOPED_TRACE("gain " + std::to_string(wanted));
        const double g0 = set_gain(2, wanted);
        const double g1 = set_gain(3, wanted - 3); // pipeline 1 lags one step
        nr_controller_trigger();

        // Pipeline 0, digital gains 1.
        EXPECT_NEAR(ipp_tfilter_get_mstat_threshold(0, 0), 1.52 * modifier(MSTAT, g0), 1.0 / 16);
        EXPECT_NEAR(ipp_tfilter_get_black_offset(0, 1), 200 * modifier(TF_BLACK, g0), 0.5);
        // The read noise is divided by the conversion gain: at 0 dB, 4.84 / 2 = 2.42.
        EXPECT_NEAR(ipp_tfilter_get_read_noise_var(0, 2), 4.84 / conversion_gain(g0), 0.5);
        EXPECT_NEAR(ipp_nest_get_conversion_gain(0, 0), conversion_gain(g0), 1.0 / 32);
        EXPECT_NEAR(ipp_nest_get_black_offset(0, 2), 200, 0.5);
        EXPECT_NEAR(ipp_nest_get_read_noise_var(0), 4.84, 0.5);
        // At 0 dB the conversion gain of 2 times the modifier 1.7 gives 3.4.
        EXPECT_NEAR(ipp_blfilter_get_diffstr_scaler(0, 1), conversion_gain(g0) * modifier(BL_SCALER, g0), 1.0 / 64);
        EXPECT_NEAR(ipp_rtfilter_get_threshold(0), 8 * modifier(RT_Y, g0), 0.5);

        // Pipeline 1, digital gains 2, 1, 1.5: its own gain and its own colours.
        EXPECT_NEAR(ipp_tfilter_get_black_offset(1, 0), 400 * modifier(TF_BLACK, g1), 0.5);
        EXPECT_NEAR(ipp_tfilter_get_black_offset(1, 2), 300 * modifier(TF_BLACK, g1), 0.5);
        // A digital gain multiplies the read noise variance but divides the conversion gain, as
        // the next two checks expect.
        EXPECT_NEAR(ipp_tfilter_get_read_noise_var(1, 0), 4.84 * 2 / conversion_gain(g1), 0.5);
        EXPECT_NEAR(ipp_nest_get_conversion_gain(1, 0), conversion_gain(g1) / 2, 1.0 / 32);
        EXPECT_NEAR(ipp_blfilter_get_diffstr_scaler(1, 2), conversion_gain(g1) / 1.5 * modifier(BL_SCALER, g1),
                    1.0 / 64);
        // The motion threshold register carries the pipeline's digital gain.
        EXPECT_NEAR(ipp_tfilter_get_mstat_threshold(1, 0), 2 * 1.52 * modifier(MSTAT, g1), 2.0 / 16);
        EXPECT_NEAR(ipp_rtfilter_get_threshold(1), 8 * modifier(RT_Y, g1), 0.5);

        const nr_controller* c0 = nr_controller_get_object(0);
        // The controller keeps the gain it worked from and the digital gains as plain factors, no
        // longer in 1024ths.
        EXPECT_FLOAT_EQ(c0->set_gain, static_cast<float>(g0));
        EXPECT_FLOAT_EQ(c0->digital_gains[2], 1.0f);
        EXPECT_FLOAT_EQ(nr_controller_get_object(1)->digital_gains[2], 1.5f);
    }
}

// Checks the interpolation by itself, without registers or their rounding. Between 15 dB (6) and
// 18 dB (8), a gain of 16.5 dB gives 7. Gains beyond either end hold the end value, and NaN is
// treated like a gain below the first step.
TEST_F(NoiseReduction, ModifierIsInterpolatedAndHeldBeyondTheEnds)
{
    const nr_setting* mstat = &nr_settings[2];
    struct Case {
        float gain;
        float modifier;
    };
    const Case cases[] = {{0, 1.5f},   {1.5f, 1.7f},          {30, 8},   {18, 8}, {-9, 0.5f},
                          {-20, 0.5f}, {std::nanf(""), 0.5f}, {16.5f, 7}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(nr_interpolate_modifier(mstat, c.gain), c.modifier) << c.gain;
    // The default 1.52 times the interpolated 1.7 is 2.584, the threshold before any register
    // rounding.
    EXPECT_NEAR(1.52f * nr_interpolate_modifier(mstat, 1.5f), 2.584f, 1e-5);
}

// With refocus on, a gain of 12 dB counts as 0 dB, so the threshold is 1.52 * 1.5 = 2.28.
TEST_F(NoiseReduction, RefocusSetsTheFiltersAsForNoGain)
{
    nr_controller* c = nr_controller_get_object(0);
    set_gain(2, 12);
    nr_set_refocus_enable(c, 1);
    nr_controller_trigger();
    EXPECT_FLOAT_EQ(c->current_gain, 0);
    EXPECT_FLOAT_EQ(ipp_tfilter_get_mstat_threshold(0, 0), 2.25f); // 2.28 in eighths
    // A gain below 0 dB passes through unchanged even while refocus is on.
    const float below = set_gain(2, -3);
    nr_controller_trigger();
    EXPECT_FLOAT_EQ(c->current_gain, below);
    nr_set_refocus_enable(c, 0);
    // Switching refocus off leaves the gain already in use as it was; no trigger has run since.
    EXPECT_FLOAT_EQ(c->current_gain, below);
}

TEST_F(NoiseReduction, ModifierChangesAreCheckedAndReachOnlyTheirComponent)
{
    nr_controller* c = nr_controller_get_object(0);
    // Setting 13 and step 10 are each one past the last valid index. The calls after them try
    // values that are not finite and a null controller, and all of them must return -1.
    EXPECT_EQ(nr_set_modifier(c, 13, 0, 1.0f), -1);
    EXPECT_EQ(nr_set_modifier(c, 0, 10, 1.0f), -1);
    EXPECT_EQ(nr_set_modifier(c, 0, 0, std::numeric_limits<float>::infinity()), -1);
    EXPECT_EQ(nr_set_modifier(c, 0, 0, std::nanf("")), -1);
    EXPECT_EQ(nr_set_modifier(nullptr, 0, 0, 1.0f), -1);

    const float g = set_gain(2, 0);
    nr_controller_trigger();
    // Marker values go into the green and blue thresholds. Setting 2 belongs to red, so a change
    // that rewrote all three colours would wipe out the 5 and the 6.
    ipp_tfilter_set_mstat_threshold(0, 1, 5);
    ipp_tfilter_set_mstat_threshold(0, 2, 6);
    ASSERT_EQ(nr_set_modifier(c, 2, 3, 4.0f), 0); // the 0 dB step
    EXPECT_FLOAT_EQ(nr_settings[2].modifiers[3], 4.0f);
    // The expected value uses a copy of the table with the new 4 in step 3; at exactly 0 dB it
    // would be 1.52 * 4 = 6.08.
    EXPECT_NEAR(ipp_tfilter_get_mstat_threshold(0, 0), 1.52 * modifier({0.5f, 1, 1.2f, 4, 1.9f, 2.4f, 3, 4, 6, 8}, g),
                1.0 / 16);
    EXPECT_FLOAT_EQ(ipp_tfilter_get_mstat_threshold(0, 1), 5);
    EXPECT_FLOAT_EQ(ipp_tfilter_get_mstat_threshold(0, 2), 6);
}

// The enabled state is shared: disabling through pipeline 1's object also freezes pipeline 0, and
// enabling through pipeline 0's object brings the updates back.
TEST_F(NoiseReduction, DisablingOnePipelineStopsTheUpdatesOfBoth)
{
    set_gain(2, 0);
    nr_controller_trigger();
    const float before = ipp_tfilter_get_mstat_threshold(0, 0);
    EXPECT_EQ(nr_disable(nr_controller_get_object(1)), 0);
    EXPECT_EQ(nr_is_enabled(), 0);
    EXPECT_FLOAT_EQ(ipp_rtfilter_get_threshold(1), 0); // bypassed
    // At 15 dB the modifier rises from about 1.5 to about 6, so an update that still got through
    // would clearly move the threshold.
    set_gain(2, 15);
    nr_controller_trigger();
    EXPECT_FLOAT_EQ(ipp_tfilter_get_mstat_threshold(0, 0), before);
    EXPECT_EQ(nr_enable(nr_controller_get_object(0)), 1);
    nr_controller_trigger();
    EXPECT_GT(ipp_tfilter_get_mstat_threshold(0, 0), before);
}

// The console's task never touches what the frame loop reads: its changes
// wait for the reactor thread, and its dump is made there.
TEST_F(NoiseReduction, ConsoleChangesRunOnTheReactorThread)
{
    socklib::Listener listener(-1);
    // With an invoker in place, calls from another thread are queued for the thread that polls the
    // listener, which in this test is the test's own thread.
    RemoteInvoker invoker(listener);
    nr_controller* c0 = nr_controller_get_object(0);
    nr_controller* c1 = nr_controller_get_object(1);
    set_gain(2, 0);
    nr_controller_trigger();
    const float threshold = ipp_tfilter_get_mstat_threshold(0, 0);

    std::thread console([&] {
        // The 0 returned here means the change was accepted; it is not applied yet, as the checks
        // after the join show.
        EXPECT_EQ(nr_set_modifier(c0, 2, 3, 4.0f), 0);
        nr_set_refocus_enable(c1, 1);
        EXPECT_EQ(nr_disable(c1), 0);
    });
    // After the join the calls have returned, but nothing has polled the listener, so the old
    // values must still stand.
    console.join();
    EXPECT_FLOAT_EQ(nr_settings[2].modifiers[3], 1.5f);
    EXPECT_FLOAT_EQ(ipp_tfilter_get_mstat_threshold(0, 0), threshold);
    EXPECT_EQ(c1->refocus_enable, 0);
    EXPECT_EQ(nr_is_enabled(), 1);

    // Polls until nothing is left to handle, so that all three queued changes have run before the
    // checks.
    while (listener.poll(0) > 0) {
    }
    EXPECT_FLOAT_EQ(nr_settings[2].modifiers[3], 4.0f);
    EXPECT_GT(ipp_tfilter_get_mstat_threshold(0, 0), threshold);
    EXPECT_EQ(c1->refocus_enable, 1);
    EXPECT_EQ(nr_is_enabled(), 0);

    Capture out;
    bool done = false;
    std::thread dump([&] {
        nr_dump_config(c0, &out.co);
        done = true;
    });
    while (!done)
        listener.poll(100);
    dump.join();
    // The dump is of pipeline 0, whose own flag is still 0; the console set refocus on pipeline 1.
    EXPECT_NE(out.text.find("Refocus enable: 0\n"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("No PSNR-mon available\n"), std::string::npos);
}

TEST_F(NoiseReduction, DumpShowsDefaultsModifiersTotalsAndRegisters)
{
    nr_controller* c = nr_controller_get_object(0);
    const float d[3] = {1, 1, 1};
    // Updates the pipeline directly with digital gains of 1, a gain of 0 dB and a temperature of
    // 20 C, so the printed figures do not depend on a sensor.
    nr_update_ipp(c, d, 0, 20);
    Capture out;
    nr_dump_config(c, &out.co);
    const std::string& t = out.text;
    // rfind with position 0 can match only at the start, so this compares the beginning of the
    // dump.
    EXPECT_EQ(t.rfind("Current gain:  0.0000 dB, current temp 20.0000 C, set gain:  0.0000 dB, digital gain "
                      "( 1.0000, 1.0000, 1.0000)\nRefocus enable: 0\n[si]",
                      0),
              0u)
        << t;
    // A row reads default * modifier = product ~ register. The product 2.280 and the register
    // 2.250 differ because the register holds eighths.
    EXPECT_NE(t.find("[ 2]    Temporal filter motion stat. thresh. (R)                    1.520*   1.500 =        "
                     "            2.280 ~                    2.250 [units]\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("[ 8]                Noise estimator black offset ( 200.000, 200.000, 200.000)*   1.000 = "
                     "( 200.000, 200.000, 200.000) ~ (  200.000,  200.000,  200.000) [DN]\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("No PSNR-mon available\n\n"), std::string::npos);
    EXPECT_NE(t.find("[    0] [    1] "), std::string::npos);
    EXPECT_NE(t.find(" -9.000  -6.000  -3.000   0.000 "), std::string::npos);
    EXPECT_NE(t.find("  0.500   1.000   1.200   1.500   1.900   2.400   3.000   4.000   6.000   8.000 \n"),
              std::string::npos);

    Capture row;
    nr_dump_setting(c, 2, &row.co);
    EXPECT_EQ(row.text.rfind("[ 2] ", 0), 0u);
    Capture none;
    // An index one past the last setting prints nothing at all.
    nr_dump_setting(c, 13, &none.co);
    EXPECT_EQ(none.text, "");
}

TEST(PsnrMonitor, TableIsReadFlooredSortedAndLookedUpClamped)
{
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    // The gains come in falling order and floor to 6, 3 and 0. Line d has no gain and ends the
    // reading, so the valid line e is never reached.
    fputs("a;40.5;6.9\nb;;;42.25;;3.2\nc;44;0.7\nd;30\ne;31;1\n", f);
    // The stream stands at its end after the writing, and C requires a repositioning between
    // writing and reading.
    rewind(f);
    psnr_mon* monitor = psnr_mon_create_from_file(f);
    fclose(f);
    ASSERT_NE(monitor, nullptr);
    ASSERT_EQ(monitor->count, 3); // stops at the line without a gain
    EXPECT_FLOAT_EQ(monitor->entries[0].gain, 0);
    EXPECT_FLOAT_EQ(monitor->entries[1].gain, 3);
    EXPECT_FLOAT_EQ(monitor->entries[2].gain, 6);
    EXPECT_FLOAT_EQ(psnr_mon_lookup(monitor, 100), 40.5f);
    EXPECT_FLOAT_EQ(psnr_mon_lookup(monitor, -5), 44);
    EXPECT_FLOAT_EQ(psnr_mon_lookup(monitor, 3.9f), 42.25f);
    EXPECT_FLOAT_EQ(psnr_mon_lookup(monitor, 4.5f), 42.25f); // no 4 dB entry: the one below

    Capture out;
    psnr_mon_dump(monitor, &out.co);
    // The dump follows the sorted table, so the entry from line c comes first.
    EXPECT_EQ(out.text.substr(0, 33), "Gain 0.000000dB, psnr 44.000000dB");

    nr_controller* c = nr_create(monitor, 0); // owns the monitor now
    int16_t centi = 0;
    EXPECT_EQ(nr_request_centi_psnr(c, &centi), 0); // 20 dB: the last entry
    // The result is in hundredths of a decibel: 40.5 becomes 4050.
    EXPECT_EQ(centi, 4050);
    // This also frees the monitor, which is why psnr_mon_release is not called here.
    nr_release(c);
    nr_controller* bare = nr_create(nullptr, 0);
    EXPECT_EQ(nr_request_centi_psnr(bare, &centi), -1);
    nr_release(bare);
}

TEST(PsnrMonitor, LineParsersNameTheMissingField)
{
    float gain = 0, psnr = 0;
    // The parsers write terminators into the line, so the inputs are arrays, not string literals.
    char full[] = "x;41.5;12.25";
    EXPECT_EQ(read_psnr_line(full, &gain, &psnr), 0);
    EXPECT_FLOAT_EQ(psnr, 41.5f);
    EXPECT_FLOAT_EQ(gain, 12.25f);
    char no_psnr[] = "x";
    EXPECT_EQ(read_psnr_line(no_psnr, &gain, &psnr), 2);
    // The empty field is skipped, so 41 is taken as the PSNR and the gain is the one reported
    // missing.
    char no_gain[] = "x;;41";
    EXPECT_EQ(read_psnr_line(no_gain, &gain, &psnr), 3);

    int index = 0;
    float value = 0, values[3] = {};
    char setting[] = "4;1.5;1;2;3";
    EXPECT_EQ(read_setting_line(setting, &index, &value, values, 3), 0);
    EXPECT_EQ(index, 4);
    EXPECT_FLOAT_EQ(values[2], 3);
    char negative[] = "-1;1.5";
    EXPECT_EQ(read_setting_line(negative, &index, &value, values, 3), 1);
    char no_value[] = "4";
    EXPECT_EQ(read_setting_line(no_value, &index, &value, values, 3), 2);
    char short_line[] = "4;1.5;1";
    EXPECT_EQ(read_setting_line(short_line, &index, &value, values, 3), 4);

    int count = 3;
    // Two values are read where three were asked for: the count drops to 2, and the return value 5
    // is the position of the missing field.
    char header[] = "a;b;-9;-6";
    EXPECT_EQ(read_header_line(header, values, &count), 5);
    EXPECT_EQ(count, 2);
    EXPECT_FLOAT_EQ(values[1], -6);
}

} // namespace
