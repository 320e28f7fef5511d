#include <sys/sysinfo.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "metricsd/PlatformMetricsReader.h"
#include "metricsd/hwmon_values.h"
#include "metricsd_fixture.h"
#include "testsupport/special_files.h"

namespace {

using namespace std::chrono_literals;
using metricsd::PlatformMetricsReader;
using metricsdtest::Recorder;
using Metrics = Velka::KorvanePlatformMetrics;

class Sampling : public metricsdtest::MetricsdTest {};

// The record's fields read straight from one hardware-monitor file.
struct Direct {
    const char* label;
    int Metrics::*field;
};
const Direct signed_fields[] = {
    {"temp_sb1", &Metrics::temp_sb1},
    {"temp_sb2", &Metrics::temp_sb2},
    {"temp_sb3", &Metrics::temp_sb3},
    {"temp_sb4", &Metrics::temp_sb4},
    {"temp_mb_fpga", &Metrics::temp_mb_fpga},
    {"temp_mb_fpga_die", &Metrics::temp_mb_fpga_die},
    {"temp_mb_ambient", &Metrics::temp_mb_ambient},
    {"temp_mb_pmu0", &Metrics::temp_mb_pmu0},
    {"temp_mb_power", &Metrics::temp_mb_power},
    {"fan1", &Metrics::fan1},
    {"fan2", &Metrics::fan2},
    {"power_mb_12V0_mW", &Metrics::power_mb_12V0_mW},
    {"power_mb_12V0_critical_spike_count", &Metrics::power_mb_12V0_critical_spike_count},
};
struct DirectUnsigned {
    const char* label;
    unsigned Metrics::*field;
};
const DirectUnsigned unsigned_fields[] = {
    {"uptime_sb1", &Metrics::uptime_sb1}, {"uptime_sb2", &Metrics::uptime_sb2}, {"uptime_sb3", &Metrics::uptime_sb3},
    {"uptime_sb4", &Metrics::uptime_sb4}, {"uptime_mb", &Metrics::uptime_mb},
};
struct Rail {
    const char* name;
    int Metrics::*field;
};
const Rail rails[] = {
    {"0V9_core", &Metrics::power_mb_0V9_core}, {"1V2_hdmi", &Metrics::power_mb_1V2_hdmi},
    {"3V0_hdmi", &Metrics::power_mb_3V0_hdmi}, {"3V0_fpga", &Metrics::power_mb_3V0_fpga},
    {"vccl_hps", &Metrics::power_mb_vccl_hps},
};

// Writes distinct figures into every file, derived from `base`, and checks
// the record against them.
void write_figures(board::Hwmon& hwmon, int base)
{
    int n = 0;
    for (const Direct& d : signed_fields)
        hwmon.set_reading(d.label, base + 10 * n++);
    for (const DirectUnsigned& d : unsigned_fields)
        hwmon.set_reading(d.label, base * 3 + n++);
    for (const Rail& r : rails) {
        hwmon.set_reading(std::string("power_mb_") + r.name + "_mA", base + n++);
        hwmon.set_reading(std::string("power_mb_") + r.name + "_mV", 900 + n++);
    }
}

void expect_figures(const Metrics& m, board::Hwmon& hwmon)
{
    auto value = [&](const std::string& label) { return std::stoll(hwmon.reading(label)); };
    for (const Direct& d : signed_fields)
        EXPECT_EQ(m.*d.field, value(d.label)) << d.label;
    for (const DirectUnsigned& d : unsigned_fields)
        EXPECT_EQ(m.*d.field, value(d.label)) << d.label;
    for (const Rail& r : rails) {
        const std::string label = std::string("power_mb_") + r.name;
        EXPECT_EQ(m.*r.field, value(label + "_mA") * value(label + "_mV") / 1000) << r.name;
    }
    for (int Metrics::*reserved : {&Metrics::value_sb1, &Metrics::value_sb2, &Metrics::value_sb3, &Metrics::value_sb4})
        EXPECT_EQ(m.*reserved, -1);
}

TEST_F(Sampling, EveryMinuteTheRecordCarriesTheFiguresOfThatMinute)
{
    board().accelerometer().set_tilt(12.0, -4.0);
    PlatformMetricsReader reader(reactor);
    Recorder got(clock);
    reader.addListener(&got);
    reader.start();

    write_figures(hwmon(), 1000);
    advance(59999ms);
    EXPECT_TRUE(got.entries.empty());
    advance(1ms);
    EXPECT_EQ(got.kinds_at(60s), (std::vector<std::string>{"startup", "metrics"}));
    ASSERT_EQ(got.metrics.size(), 1u);
    expect_figures(got.metrics[0], hwmon());

    write_figures(hwmon(), 2000);
    advance(60s);
    EXPECT_EQ(got.kinds_at(120s), std::vector<std::string>{"metrics"});
    ASSERT_EQ(got.metrics.size(), 2u);
    expect_figures(got.metrics[1], hwmon());

    const Metrics& m = got.metrics[1];
    EXPECT_EQ(m.revision, "C");
    EXPECT_NEAR(m.roll, 12.0f, 0.5f);
    EXPECT_NEAR(m.pitch, -4.0f, 0.5f);
    struct sysinfo info {};
    ASSERT_EQ(sysinfo(&info), 0);
    // Memory beyond the 32-bit fields (a 64-bit kernel counts bytes) is
    // sent as the largest value, not wrapped.
    auto fitted = [](unsigned long v) { return std::min<unsigned long>(v, UINT32_MAX); };
    EXPECT_EQ(m.totalram, fitted(info.totalram));
    EXPECT_EQ(m.totalswap, fitted(info.totalswap));
    EXPECT_EQ(m.totalhigh, fitted(info.totalhigh));
    EXPECT_GT(m.procs, 0u);
    EXPECT_NEAR(m.uptime, info.uptime, 60);
    EXPECT_GE(m.load_15min, 0.0f);

    advance(180s);
    EXPECT_EQ(got.metrics.size(), 5u);
    EXPECT_EQ(got.startup.size(), 1u);
}

TEST_F(Sampling, TheStartupRecordIsTakenAtConstructionAndSentOnceAheadOfTheFirstRecord)
{
    root().write("/config/crashmarker", "");
    hwmon().set_text("fatal_error", "watchdog reset\nsecond line\n");
    PlatformMetricsReader reader(reactor);
    root().write("/run/hwconfig/rev", "0\n");
    hwmon().set_text("fatal_error", "later\n");
    std::remove(root().path("/config/crashmarker").c_str());

    const Velka::KorvanePlatformStartupMetrics& s = reader.startupMetrics();
    EXPECT_EQ(s.revision, "REV_C");
    EXPECT_EQ(s.fatal_error, "watchdog reset");
    EXPECT_EQ(s.crash_marker, 1);
    struct sysinfo info {};
    ASSERT_EQ(sysinfo(&info), 0);
    EXPECT_NEAR(s.uptime, info.uptime, 60);

    // No listener at the first pass: nothing is marked sent.
    reader.start();
    advance(60s);
    Recorder first(clock);
    reader.addListener(&first);
    advance(60s);
    ASSERT_EQ(first.startup.size(), 1u);
    EXPECT_EQ(first.startup[0], s);
    EXPECT_EQ(first.metrics.at(0).revision, "A");

    // A later client (the camera application restarted) never gets it.
    reader.stop();
    advance(60s);
    Recorder second(clock);
    reader.addListener(&second);
    reader.start();
    advance(60s);
    EXPECT_TRUE(second.startup.empty());
    EXPECT_EQ(second.metrics.size(), 1u);
}

TEST_F(Sampling, TheStartupRecordWithoutItsFiles)
{
    std::remove(root().path("/run/hwconfig/rev").c_str());
    hwmon().remove_reading("fatal_error");
    PlatformMetricsReader reader(reactor);
    EXPECT_EQ(reader.startupMetrics().revision, "REV_@");
    EXPECT_EQ(reader.startupMetrics().fatal_error, "-1");
    EXPECT_EQ(reader.startupMetrics().crash_marker, 0);
}

TEST_F(Sampling, AReasonFileWithoutEndIsCutAtAPage)
{
    hwmon().set_text("fatal_error", std::string(1 << 20, 'x'));
    PlatformMetricsReader reader(reactor);
    EXPECT_EQ(reader.startupMetrics().fatal_error, std::string(4096, 'x'));
}

// A FIFO among the hardware-monitor or board files must not stop metricsd
// whole: the figure is absent and the rest is read.
TEST_F(Sampling, AFifoInPlaceOfAFileIsReadAsAbsentWithoutBlocking)
{
    const std::string fatal = metricsd::hwmon_file("fatal_error");
    const std::string temp = metricsd::hwmon_file("temp_sb1");
    for (const std::string& logical : {fatal, temp, std::string("/run/hwconfig/rev")}) {
        std::remove(root().path(logical).c_str());
        testsupport::make_fifo(root(), logical);
    }
    const auto run = testsupport::result_unless_stuck([&] {
        PlatformMetricsReader reader(reactor);
        Recorder got(clock);
        reader.addListener(&got);
        reader.start();
        advance(60s);
        const bool absent = reader.startupMetrics().fatal_error == "-1" &&
                            reader.startupMetrics().revision == "REV_@" && !got.metrics.empty() &&
                            got.metrics.back().temp_sb1 == -1;
        const bool rest =
            !got.metrics.empty() && got.metrics.back().temp_sb2 == std::stoll(hwmon().reading("temp_sb2"));
        return absent && rest ? 0 : 1;
    });
    // The board writes these files again in the next test.
    for (const std::string& logical : {fatal, temp, std::string("/run/hwconfig/rev")})
        std::remove(root().path(logical).c_str());
    ASSERT_TRUE(run.has_value()) << "metricsd blocked";
    EXPECT_EQ(run->exit_status, 0) << run->err;
}

// On the camera the hardware monitor's files are sysfs attributes, while the
// board files are plain files of the storage: a link from one of those to a
// kernel file is not followed.
TEST_F(Sampling, HardwareMonitorFilesMayBeSysfsAttributesButBoardFilesMayNot)
{
    const char* const attribute = "/sys/devices/system/cpu/online";
    std::string line;
    std::getline(std::ifstream(attribute), line);
    const std::string fatal = metricsd::hwmon_file("fatal_error");
    for (const std::string& logical : {fatal, std::string("/run/hwconfig/rev")}) {
        std::remove(root().path(logical).c_str());
        testsupport::make_symlink(root(), logical, attribute);
    }
    std::string fatal_seen;
    std::string revision;
    {
        PlatformMetricsReader reader(reactor);
        fatal_seen = reader.startupMetrics().fatal_error;
        revision = reader.startupMetrics().revision;
    }
    for (const std::string& logical : {fatal, std::string("/run/hwconfig/rev")})
        std::remove(root().path(logical).c_str());
    EXPECT_EQ(fatal_seen, line);
    EXPECT_EQ(revision, "REV_@");
}

TEST_F(Sampling, AStopAndAStartBeforeThePendingPassReplaceIt)
{
    PlatformMetricsReader reader(reactor);
    Recorder got(clock);
    reader.addListener(&got);
    reader.start();
    advance(50s);
    reader.stop();
    advance(5s);
    reader.start();
    advance(5s);
    EXPECT_TRUE(got.entries.empty()) << "a pass ran at 60 s";
    advance(55s);
    EXPECT_EQ(got.kinds_at(115s), (std::vector<std::string>{"startup", "metrics"}));

    // Stopped, the pending pass ends without re-arming.
    reader.stop();
    advance(600s);
    EXPECT_EQ(got.metrics.size(), 1u);
}

// Values that cannot be read are sent as absent (-1, or 4294967295 in the
// unsigned fields), never as a plausible figure; products are formed in
// 64 bits.
TEST_F(Sampling, UnreadableFiguresAreSentAsAbsent)
{
    struct Case {
        const char* what;
        const char* mA; // null: the file is missing
        const char* mV;
        int power;
    };
    const Case cases[] = {
        {"both files missing", nullptr, nullptr, -1},
        {"current missing", nullptr, "900\n", -1},
        {"voltage missing", "1500\n", nullptr, -1},
        {"current without a number", "n/a\n", "900\n", -1},
        {"voltage empty", "1500\n", "", -1},
        {"plain reading", "1500\n", "900\n", 1350},
        {"product beyond 32 bits", "50000\n", "50000\n", 2500000},
        {"negative current", "-1500\n", "900\n", -1350},
        {"quotient truncated toward zero", "-1\n", "900\n", 0},
        {"white space, sign and trailing text", "  +1500 mA\n", "900\n", 1350},
    };
    PlatformMetricsReader reader(reactor);
    Recorder got(clock);
    reader.addListener(&got);
    reader.start();
    for (const Case& c : cases) {
        for (auto [suffix, text] : {std::pair{"_mA", c.mA}, std::pair{"_mV", c.mV}}) {
            if (text)
                hwmon().set_text(std::string("power_mb_3V0_fpga") + suffix, text);
            else
                hwmon().remove_reading(std::string("power_mb_3V0_fpga") + suffix);
        }
        advance(60s);
        ASSERT_FALSE(got.metrics.empty());
        EXPECT_EQ(got.metrics.back().power_mb_3V0_fpga, c.power) << c.what;
    }

    hwmon().remove_reading("uptime_sb2");
    hwmon().remove_reading("temp_mb_ambient");
    hwmon().set_text("fan2", "");
    hwmon().set_text("uptime_mb", "-1\n");
    hwmon().set_text("temp_sb3", "99999999999\n");
    std::remove(root().path("/run/hwconfig/rev").c_str());
    advance(60s);
    const Metrics& m = got.metrics.back();
    EXPECT_EQ(m.uptime_sb2, 4294967295u);
    EXPECT_EQ(m.temp_mb_ambient, -1);
    EXPECT_EQ(m.fan2, -1);
    EXPECT_EQ(m.uptime_mb, 4294967295u);
    EXPECT_EQ(m.temp_sb3, INT32_MAX);
    EXPECT_EQ(m.revision, "@");
    EXPECT_EQ(m.uptime_sb1, std::stoul(hwmon().reading("uptime_sb1")));
}

TEST_F(Sampling, AnAccelerometerThatCannotBeReadGivesALevelCamera)
{
    board().accelerometer().set_tilt(20.0, 10.0);
    board().accelerometer().fail_reads();
    PlatformMetricsReader reader(reactor);
    Recorder got(clock);
    reader.addListener(&got);
    reader.start();
    evlog::Capture log;
    advance(60s);
    ASSERT_EQ(got.metrics.size(), 1u);
    EXPECT_EQ(got.metrics[0].roll, 0.0f);
    EXPECT_EQ(got.metrics[0].pitch, 0.0f);
    EXPECT_TRUE(log.contains("PlatformMetricsReader: Error reading accelerometer\n")) << log.text();
}

} // namespace
