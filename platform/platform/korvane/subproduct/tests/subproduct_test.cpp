#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "comcore/console_output.h"
#include "eventlog/capture.h"
#include "subproduct/korvanesubproduct.h"
#include "testsupport/special_files.h"
#include "testsupport/sysroot_fixture.h"

namespace {

constexpr const char* HWMON = "/sys/class/hwmon/hwmon0";

std::string in_hwmon(const std::string& name)
{
    std::string path = HWMON;
    path.append("/").append(name);
    return path;
}

int append_print(console_output* channel, const char* format, va_list args)
{
    char text[4096];
    const int n = vsnprintf(text, sizeof text, format, args);
    *reinterpret_cast<std::string*>(channel->context) += text;
    return n;
}

class BoardInfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string setting = "HWMON=";
        setting.append(HWMON).append("\n");
        root.write("/etc/hwmon", setting);
        saved_path = getenv("PATH") ? getenv("PATH") : "";
    }
    void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }

    void attr(const std::string& name, const std::string& value) const { root.write(in_hwmon(name), value); }

    // A stand-in dmesg first in PATH that prints `output`.
    void stand_in_dmesg(const std::string& output)
    {
        root.write("/standin/output", output);
        root.write("/standin/bin/dmesg", "#!/bin/sh\ncat '" + root.path("/standin/output") + "'\n", 0755);
        setenv("PATH", (root.path("/standin/bin") + ":" + saved_path).c_str(), 1);
    }

    std::string console_text;
    console_output console{append_print, nullptr, nullptr, reinterpret_cast<uintptr_t>(&console_text), 0};
    testsupport::TempSysroot root;
    std::string saved_path;
};

TEST_F(BoardInfo, BootStatusReportsWhatTheControllerRecorded)
{
    attr("fatal_error", "\n");
    attr("reset_cause", "watchdog\n");
    attr("hwmon_scratch1", "0x00000042\n");
    attr("hwmon_scratch2", "");
    const std::string crash(16384, 'k');
    attr("hps_kernel_panic", crash);
    root.mkdir("/var/log");
    record_scratch_registers();
    evlog::Capture log;
    EXPECT_EQ(print_boot_status(), 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "Boot status: Hwmon reset reason: watchdog\n",
                               "Boot status: Hwmon register scratch1: 0x00000042\n",
                               "Boot status: Hwmon register scratch2: unknown\n",
                               "Boot status: CPU crashlog saved to /var/log/kernpanic.log\n",
                           }));
    EXPECT_EQ(root.read("/var/log/kernpanic.log"), crash);
    EXPECT_EQ(root.read(in_hwmon("hps_kernel_panic")).substr(0, 6), "reset\n");
}

TEST_F(BoardInfo, CrashLogThatCannotBeSavedIsKeptInTheController)
{
    attr("hps_kernel_panic", "panic: oops\n");
    // No /var/log directory: the save fails.
    evlog::Capture log;
    print_boot_status();
    EXPECT_TRUE(log.contains("Boot status: Failed to save log to /var/log/kernpanic.log\n")) << log.text();
    EXPECT_EQ(root.read(in_hwmon("hps_kernel_panic")), "panic: oops\n");
}

TEST_F(BoardInfo, MissingAndEmptyCrashLog)
{
    evlog::Capture log;
    print_boot_status();
    EXPECT_TRUE(log.contains("crashlog: Can't open /sys/class/hwmon/hwmon0/hps_kernel_panic for reading\n"));
    EXPECT_TRUE(log.contains("Boot status: Failed to save log to /var/log/kernpanic.log\n"));
    attr("hps_kernel_panic", "");
    log.clear();
    print_boot_status();
    EXPECT_TRUE(log.contains("Boot status: Hwmon has no recorded crashlog\n")) << log.text();
}

TEST_F(BoardInfo, KernelLogFailuresAreListedOnceInTableOrder)
{
    stand_in_dmesg("[1.0] PHY false carrier detected\n[2.0] Internal error: Oops: 17\n"
                   "[3.0] Internal error: Oops: 5\n");
    EXPECT_EQ(dmesg_run(&console), -1);
    EXPECT_EQ(console_text, " System log errors:\n    oops\n    phy-false-carrier\n");
    EXPECT_FALSE(root.exists("/tmp/dmesg-test-was-ok"));
}

TEST_F(BoardInfo, CleanKernelLogLeavesTheMarker)
{
    stand_in_dmesg(std::string("[1.0] all fine\0with a NUL\n", 26));
    root.mkdir("/tmp");
    EXPECT_EQ(dmesg_run(&console), 0);
    EXPECT_EQ(console_text, "");
    EXPECT_EQ(root.read("/tmp/dmesg-test-was-ok"), "pid: " + std::to_string(getpid()) + "\n");
}

TEST_F(BoardInfo, MarkerLinkIsNotFollowed)
{
    stand_in_dmesg("quiet\n");
    root.write("/etc/victim", "keep");
    root.mkdir("/tmp");
    ASSERT_EQ(symlink(root.path("/etc/victim").c_str(), root.path("/tmp/dmesg-test-was-ok").c_str()), 0);
    EXPECT_EQ(dmesg_run(&console), 0);
    EXPECT_EQ(root.read("/etc/victim"), "keep");
}

TEST_F(BoardInfo, DmesgThatCannotStart)
{
    setenv("PATH", root.path("/nowhere").c_str(), 1);
    EXPECT_EQ(dmesg_run(&console), -1);
    EXPECT_EQ(console_text, "Unable to run 'dmesg' command");
}

TEST_F(BoardInfo, ControllerLogFromTheLastPowerUp)
{
    EXPECT_EQ(hwmonlogparse(&console), -1);
    EXPECT_EQ(console_text, "");
    root.write("/var/log/hwmon.log", "ERROR old\nPowering up system\nok\nWARNING fan\nPowering up system\n"
                                     "ERROR temp\nHost CPU watchdog timed out\nnothing\n");
    EXPECT_EQ(hwmonlogparse(&console), 0);
    EXPECT_EQ(console_text, " Hwmon log errors:\n  ERROR temp\n  Host CPU watchdog timed out\n");
    console_text.clear();
    root.write("/var/log/hwmon.log", "ERROR first\nfine\n");
    EXPECT_EQ(hwmonlogparse(&console), 0);
    EXPECT_EQ(console_text, " Hwmon log errors:\n  ERROR first\n");
}

TEST_F(BoardInfo, ConfigLine)
{
    char buf[16];
    evlog::Capture log;
    EXPECT_STREQ(config_read_line("hwconfig/target", buf, sizeof buf), "");
    EXPECT_TRUE(log.contains("File is missing: hwconfig/target\n"));
    root.write("/run/hwconfig/msno", "KV2301A0042  \nsecond\n");
    EXPECT_STREQ(config_read_line("hwconfig/msno", buf, sizeof buf), "KV2301A0042");
}

TEST_F(BoardInfo, IdentityOfTheBoard)
{
    root.write("/run/hwconfig/pcb", "73-100746\n");
    root.write("/run/hwconfig/ver", "2\n");
    EXPECT_EQ(read_korvane_subproduct(), KORVANE_SUBPRODUCT_KORVANE);
    EXPECT_STREQ(get_product_name(), "Korvane");
    evlog::Capture log;
    print_product_information();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Korvane\n", "Main board: C\n"}));
}

// A FIFO at a board-identity or controller file must not stop the start in
// open(): each reader refuses it, says so, and returns (or ends the process
// as for a missing file). A register's pipe is read without waiting, and
// nothing in it reads as a failed read. (The board revision is kept once
// read, so an earlier test has it already.)
TEST_F(BoardInfo, FifoInPlaceOfABoardFileIsRefusedWithoutBlocking)
{
    struct Reader {
        const char* logical;
        std::function<void()> read;
        const char* said = nullptr; // when other than the refusal
    };
    const Reader readers[] = {
        {"/run/hwconfig/pcb", [] { read_korvane_subproduct(); }},
        {"/run/hwconfig/target",
         [] {
             char buf[16];
             config_read_line("hwconfig/target", buf, sizeof buf);
         }},
        {"/sys/class/hwmon/hwmon0/hwmon_scratch1", [] { record_scratch_registers(); },
         "Boot status: Reading file /sys/class/hwmon/hwmon0/hwmon_scratch1 failed"},
        {"/sys/class/hwmon/hwmon0/hps_kernel_panic",
         [] {
             char buf[64];
             read_cpu_crashlog(buf, sizeof buf);
         }},
    };
    for (const Reader& reader : readers) {
        testsupport::make_fifo(root, reader.logical);
        const auto run = testsupport::result_unless_stuck([&] {
            eventlog_set_sink(EVENTLOG_SINK_STDERR);
            reader.read();
            return 0;
        });
        ASSERT_TRUE(run.has_value()) << reader.logical << ": the reader blocked";
        const std::string said =
            reader.said ? reader.said : std::string("Refusing ") + reader.logical + ": not a regular file";
        EXPECT_NE(run->err.find(said), std::string::npos) << reader.logical << ": " << run->err;
        unlink(root.path(reader.logical).c_str());
    }
}

// The crash log and the kernel-log marker are written at start: a FIFO in
// their place would hold it. Each is replaced by the file written.
TEST_F(BoardInfo, FifoInPlaceOfAFileItWritesIsReplacedWithoutBlocking)
{
    // The attribute is read again from its start until the buffer is full.
    const std::string crash(16384, 'p');
    attr("hps_kernel_panic", crash);
    stand_in_dmesg("quiet\n");
    testsupport::make_fifo(root, "/var/log/kernpanic.log");
    testsupport::make_fifo(root, "/tmp/dmesg-test-was-ok");
    const auto run = testsupport::result_unless_stuck([&] {
        evlog::Capture log;
        print_boot_status();
        const int clean = dmesg_run(&console);
        std::printf("%d|%s", clean, log.text().c_str());
        return 0;
    });
    ASSERT_TRUE(run.has_value()) << "a write waited on a FIFO";
    EXPECT_EQ(run->out.substr(0, 2), "0|");
    EXPECT_NE(run->out.find("Boot status: CPU crashlog saved to /var/log/kernpanic.log\n"), std::string::npos)
        << run->out;
    EXPECT_TRUE(root.read("/var/log/kernpanic.log") == crash);
    EXPECT_EQ(root.read("/tmp/dmesg-test-was-ok").substr(0, 5), "pid: ");
}

using BoardInfoDeath = BoardInfo;

TEST_F(BoardInfoDeath, UnknownBoardEndsTheProcess)
{
    EXPECT_DEATH(read_korvane_subproduct(), "Failed to get PCB type from /run/hwconfig/pcb: No such file");
    root.write("/run/hwconfig/pcb", "73-100747\n");
    EXPECT_DEATH(read_korvane_subproduct(), "Unknown pcb '73-100747'");
    root.write("/run/hwconfig/pcb", "");
    EXPECT_DEATH(read_korvane_subproduct(), "Failed to read PCB type");
    EXPECT_DEATH(
        {
            eventlog_set_sink(EVENTLOG_SINK_STDERR);
            set_korvane_subproduct(2);
        },
        "Assertion `sp > KORVANE_SUBPRODUCT_UNKNOWN && sp <= KORVANE_SUBPRODUCT_KORVANE' failed");
}

} // namespace
