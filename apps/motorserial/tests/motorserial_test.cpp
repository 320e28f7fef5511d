#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/progrun.h"
#include "testsupport/sysroot_fixture.h"

namespace {

const char* const usage = "usage: motorserial -p | -t\n-p: pan motor, -t: tilt motor\n";

progrun::Result simrun(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
{
    std::vector<std::string> argv = {progrun::bin("motorserial_simrun")};
    argv.insert(argv.end(), args.begin(), args.end());
    return progrun::run(argv, {}, env);
}

TEST(Motorserial, PrintsTheDriveSerialNumberWithoutLineEnd)
{
    testsupport::TempSysroot root;
    struct Case {
        std::string arg;
        std::vector<std::string> env;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"-p", {}, "8012345678"},
        {"-t", {}, "8112345679"},
        // A top byte of 0xFF leaves only the low 16 bits.
        {"-t", {"SIM_TILT_SERIAL=0xFFFF1234"}, "8100004660"},
        {"-p", {"SIM_PAN_SERIAL=0xFFFFFF00"}, "8000065280"},
        // Ten digits are printed whole.
        {"-p", {"SIM_PAN_SERIAL=0x80000000"}, "802147483648"},
        // A drive holding 0 prints its prefix and zeros, not "No ser#".
        {"-p", {"SIM_PAN_SERIAL=0"}, "8000000000"},
        // The library's error line comes first, on standard output too.
        {"-t", {"SIM_SILENT=tilt"}, "motor tilt: fatal error in motor_get_param (-1)\nNo ser#"},
        // Only the exact flags count.
        {"-pp", {}, ""},
        {"p", {}, ""},
    };
    for (const Case& c : cases) {
        progrun::Result r = simrun({c.arg}, c.env);
        EXPECT_EQ(r.exit_status, 0) << c.arg;
        EXPECT_EQ(r.out, c.out) << c.arg;
    }
}

TEST(Motorserial, MissingMotorFailsToInit)
{
    testsupport::TempSysroot root;
    progrun::Result r = simrun({"-p"}, {"SIM_MISSING=tilt"});
    EXPECT_EQ(r.exit_status, 1);
    // The library's lines name the device, ahead of the program's own.
    EXPECT_EQ(r.out, "failed to open motor tilt\n"
                     "motor_timeout: Failed to open /sys/class/motor/tilt/timeout\n"
                     "Failed to init\n");
}

TEST(Motorserial, UsageUnlessExactlyOneArgument)
{
    testsupport::TempSysroot root;
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-p", "-t"}}) {
        std::vector<std::string> argv = {progrun::bin("motorserial")};
        argv.insert(argv.end(), args.begin(), args.end());
        progrun::Result r = progrun::run(argv);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, usage);
    }
}

TEST(Motorserial, AnUnknownOptionIsRefusedBeforeAnyMotorIsOpened)
{
    testsupport::TempSysroot root; // no motor devices: opening one would print
    progrun::Result r = progrun::run({progrun::bin("motorserial"), "-x"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("motorserial: unknown option -x\n").append(usage));
}

TEST(Motorserial, ProgramWithoutMotorDevicesFailsToInit)
{
    testsupport::TempSysroot root; // no /dev, no /sys/class/motor
    progrun::Result r = progrun::run({progrun::bin("motorserial"), "-t"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.out.find("failed to open motor focus\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 15), "Failed to init\n");
}

} // namespace
