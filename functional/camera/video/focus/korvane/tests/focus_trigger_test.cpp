#include "focus_korvane/FocusTrigger.h"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "focus_board.h"
#include "focus_korvane/FocuserKorvane.h"
#include "focus_korvane/FocuserLens.h"

namespace {

using Samples = std::vector<std::vector<uint32_t>>;

TriggerConfiguration config(unsigned values, float period = 1.0f / 6.0f, float window = 2.0f)
{
    return TriggerConfiguration{values, 0.45f, 0.05f, period, window};
}

TEST(Trigger, WindowSizeComesFromPeriodAndWindow)
{
    EXPECT_EQ(Trigger(config(1)).calcStabilitySamples(), 12);
    EXPECT_EQ(Trigger(config(1, 0.2f, 60.0f)).calcStabilitySamples(), 300);
    try {
        Trigger t(config(1, 0.2f, 60.2f));
        FAIL() << "a window of 301 samples was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid trigger configuration");
    }
}

// Locks on `reference` and feeds `samples`; returns the samples after which
// doTrigger fired (1-based).
std::vector<int> feed(const std::vector<uint32_t>& reference, const Samples& samples)
{
    Trigger t(config(static_cast<unsigned>(reference.size())));
    t.addSceneData(reference.data());
    t.setLocked();
    std::vector<int> fired;
    for (size_t i = 0; i < samples.size(); ++i) {
        t.addSceneData(samples[i].data());
        if (t.doTrigger())
            fired.push_back(static_cast<int>(i) + 1);
    }
    return fired;
}

TEST(Trigger, FiresOnlyOnASettledChangeAfterAFullWindow)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> reference;
        Samples samples;
        std::vector<int> fired;
    };
    Samples alternating;
    for (int i = 0; i < 24; ++i)
        alternating.push_back({i % 2 ? 600u : 400u});
    Samples jitter;
    for (int i = 0; i < 24; ++i)
        jitter.push_back({i % 2 ? 1020u : 980u, 500u});
    const Case cases[] = {
        // 60 % off the reference with no deviation, from the twelfth sample.
        {"settled change", {1000, 1000}, Samples(13, {400, 400}), {12, 13}},
        {"one region changed", {1000, 500}, Samples(12, {400, 500}), {12}},
        // mean 500, deviation 100: 20 %, not at rest.
        {"changing scene", {1000}, alternating, {}},
        {"noise only", {1000, 500}, jitter, {}},
        // Both zero counts nothing; a region whose mean is 0 counts as stable.
        {"dark regions", {0, 1000}, Samples(12, {0, 100}), {12}},
        {"small change", {1000}, Samples(12, {600}), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(feed(c.reference, c.samples), c.fired) << c.what;
}

TEST(Trigger, LockWithoutASampleIsRefused)
{
    Trigger t(config(1));
    t.setLocked();
    std::vector<uint32_t> v{10};
    for (int i = 0; i < 20; ++i) {
        t.addSceneData(v.data());
        EXPECT_FALSE(t.doTrigger());
    }
    EXPECT_FALSE(t.isSceneChangedFromLock());
}

TEST(RetryTrigger, BacksOffUpToFortySeconds)
{
    RetryTrigger r;
    std::vector<int> delays;
    for (int attempt = 0; attempt < 10; ++attempt) {
        r.start();
        int updates = 0;
        while (!r.timerExpired()) {
            r.update();
            ++updates;
        }
        delays.push_back(updates);
    }
    EXPECT_EQ(delays, (std::vector<int>{60, 90, 135, 202, 303, 454, 681, 1021, 1200, 1200}));
    // Stopping keeps the grown interval.
    r.stop();
    EXPECT_FALSE(r.timerExpired());
    r.start();
    r.update();
    EXPECT_FALSE(r.timerExpired());
}

class AutoTriggerOnBoard : public focustest::FocusBoardTest {
protected:
    void SetUp() override
    {
        FocusBoardTest::SetUp();
        FocuserKorvane::makeConfig("SWEEP");
        place(2, 111); // sharp on 2 m
    }
    // Runs `updates` trigger checks, one a frame; the update after which the
    // scene change was reported, or 0.
    int watch(AutoTrigger& t, int updates)
    {
        for (int i = 1; i <= updates; ++i) {
            step_frames(1);
            focusstat_sync();
            t.update();
            if (t.isSceneChanged())
                return i;
        }
        return 0;
    }
    TriggerData data(unsigned values)
    {
        return TriggerData{&FocuserLens::getRegionFocusValues, values, {0, 0, 78, 45}, 2};
    }
};

TEST_F(AutoTriggerOnBoard, SeesAPersonWalkCloserOnceTheSceneRests)
{
    board().statistics().set_focus_noise(0.1);
    AutoTrigger t(data(FocuserLens::getRegionNumVals()));
    t.setReference();
    EXPECT_EQ(watch(t, 400), 0) << "noise alone must not trigger";
    show(with_person(2.0, 1.0));
    const int fired = watch(t, 400);
    // A full window of twelve samples, one every tenth update.
    EXPECT_GE(fired, 111);
    EXPECT_LE(fired, 121);
}

TEST_F(AutoTriggerOnBoard, DepthMapSamplesFitTheTriggerBuffer)
{
    // The depth map's data function writes every cell of the grid; the
    // trigger's buffers must be as large (a short one overflows here under
    // the address sanitizer).
    FocuserKorvane::makeConfig("DEPTHMAP");
    FocuserLens lens(2, "focus2", 100, 114, 127, 8);
    lens.initialize();
    lens.getAutoTrigger().setReference();
    EXPECT_EQ(watch(lens.getAutoTrigger(), 30), 0);
    show(with_person(2.0, 1.0));
    EXPECT_GT(watch(lens.getAutoTrigger(), 200), 0);
    FocuserKorvane::makeConfig("SWEEP");
}

} // namespace
