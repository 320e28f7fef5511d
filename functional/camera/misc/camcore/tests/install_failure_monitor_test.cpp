#include <filesystem>

#include <gtest/gtest.h>

#include "camcore/InstallFailureMonitor.h"
#include "camcore/SoftwareUpdateFlag.h"
#include "director/EventClockScheduler.h"
#include "director/SimulatedEventClock.h"
#include "eventlog/capture.h"
#include "logging/log.h"
#include "testsupport/sysroot_fixture.h"

namespace {

using std::chrono::seconds;

struct MonitorFixture : testing::Test {
    MonitorFixture() { root.mkdir("/tmp"); }
    static void SetUpTestSuite() { Log_globInitOnce(); }

    testsupport::TempSysroot root;
    director::SimulatedEventClock clock;
    director::EventClockScheduler scheduler{clock};
    int restarts = 0;
    InstallFailureMonitor monitor{scheduler, logging::getLogger("KorvaneMain"), [this] { ++restarts; }};
};

TEST_F(MonitorFixture, KeepsCheckingEverySecondUntilTheReportHoldsAReasonOnItsFirstLine)
{
    evlog::Capture log;
    monitor.startCheckForInstallationFailure();
    clock.advance(seconds(3));
    EXPECT_EQ(restarts, 0);

    // An empty first line is no failure, whatever follows it.
    root.write("/tmp/install-error", "\nsignature invalid\n");
    clock.advance(seconds(2));
    EXPECT_EQ(restarts, 0);

    root.write("/tmp/install-error", "signature invalid\nmore detail\n");
    clock.advance(seconds(1));
    ASSERT_EQ(restarts, 1);
    const std::string text = log.text();
    size_t detected = text.find("Installation failure detected: signature invalid!");
    size_t rebooting = text.find("Rebooting system due to installation failure...");
    ASSERT_NE(detected, std::string::npos) << text;
    ASSERT_NE(rebooting, std::string::npos) << text;
    EXPECT_LT(detected, rebooting);
    EXPECT_EQ(text.find("more detail"), std::string::npos);

    // A restart that returns ends the watch: no further checks.
    clock.advance(seconds(5));
    EXPECT_EQ(restarts, 1);
}

TEST_F(MonitorFixture, AReportAlreadyThereIsFoundByTheFirstCheckWithoutWaiting)
{
    root.write("/tmp/install-error", "no space left");
    monitor.startCheckForInstallationFailure();
    EXPECT_EQ(restarts, 1);
}

TEST_F(MonitorFixture, ALinkPlantedAsTheReportIsNotFollowed)
{
    root.write("/tmp/elsewhere", "planted reason\n");
    std::filesystem::create_symlink(root.path("/tmp/elsewhere"), root.path("/tmp/install-error"));
    EXPECT_FALSE(monitor.checkFileForFailure());
}

TEST(SoftwareUpdateFlags, AStatusBarFlagShowsTheMessageExactlyAsLongAsItLives)
{
    int incompatible = 0, compatible = 0;
    KorvaneSoftwareUpdateFlagFactory factory([&] { ++incompatible; }, [&] { ++compatible; });
    auto flag = factory.raise_sw_hw_incompatible_flag();
    EXPECT_EQ(incompatible, 1);
    EXPECT_EQ(compatible, 0);
    flag.reset();
    EXPECT_EQ(incompatible, 1);
    EXPECT_EQ(compatible, 1);

    // The null factory's flags reach no status bar.
    auto null_flag = null_software_update_flag_factory.raise_sw_hw_incompatible_flag();
    ASSERT_NE(null_flag, nullptr);
    null_flag.reset();
    EXPECT_EQ(incompatible + compatible, 2);
}

} // namespace
