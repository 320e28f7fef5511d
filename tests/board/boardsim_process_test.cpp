// The simulator program runs the board in its own process; the drivers in
// this one map the same device files and see its registers move.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fpga/fpga.h"
#include "ipp/ipp.h"
#include "kvos/kvos_time.h"
#include "testsupport/progrun.h"
#include "testsupport/sysroot_fixture.h"

namespace {

template <typename Condition>
bool wait_for(Condition condition)
{
    for (int waited = 0; !condition(); ++waited) {
        if (waited >= 5000)
            return false;
        KVOS_msleep(1);
    }
    return true;
}

bool board_powered_on(const testsupport::TempSysroot& root)
{
    struct stat st {};
    return stat(root.path("/dev/fb0").c_str(), &st) == 0;
}

TEST(BoardsimProcess, AnotherProcessSeesTheRegistersMove)
{
    testsupport::TempSysroot root;
    progrun::Child sim({progrun::bin("boardsim")}, {"KV_SYSROOT=" + root.root()});
    // The frame buffer is made after the register window is powered on.
    ASSERT_TRUE(wait_for([&] { return board_powered_on(root); }));
    ASSERT_TRUE(wait_for([] { return get_frame_counter() >= 2; })) << "no frames";

    EXPECT_EQ(ipp_count(), 2);
    EXPECT_NE(get_fpga_chip_id(), 0u);
    EXPECT_EQ(fpga_check_all_clocks(), 1);

    ioset32(get_ipp(0)[0], 0x0C, 1); // shadow registers on
    const ipp_crop_params crop{0.5f, 0, 1, 0};
    ipp_crop(0, IPP_VWINPOS_NOMINAL, &crop);
    ipp_update_regs(0);
    const uint32_t staged_at = get_frame_counter();
    ASSERT_TRUE(wait_for([&] { return get_frame_counter() - staged_at >= 2; }));
    EXPECT_EQ(ipp_wait_for_shregs_done(0), 0);
    EXPECT_NEAR(current_crop(0, IPP_VWINPOS_NOMINAL).x, 0.5f, 1e-3);

    kill(sim.pid(), SIGTERM);
    const progrun::Result result = sim.wait();
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "boardsim: ready\nboardsim: stopped\n");
}

// A scenario that cannot be played stops the simulator before it powers the
// board on, with the file's own error.
TEST(BoardsimProcess, AScenarioThatCannotBeReadIsRefused)
{
    testsupport::TempSysroot root;
    const std::string bad = root.path("/bad.scn");
    root.write("/bad.scn", "duration 10\nperson p\n  seat one 2 1.2\n");
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {root.path("/missing.scn"), "boardsim: " + root.path("/missing.scn") + ":0: cannot be read\n"},
        {bad, "boardsim: " + bad + ":"},
    };
    for (const Case& c : cases) {
        const progrun::Result r =
            progrun::run({progrun::bin("boardsim"), "--scenario", c.path}, {}, {"KV_SYSROOT=" + root.root()});
        EXPECT_EQ(r.exit_status, 2) << c.path;
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
        EXPECT_FALSE(board_powered_on(root));
    }
    EXPECT_EQ(progrun::run({progrun::bin("boardsim"), "--scenario"}, {}, {"KV_SYSROOT=" + root.root()}).exit_status, 2);
}

} // namespace
