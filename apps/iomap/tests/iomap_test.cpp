#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/progrun.h"
#include "tumbel_testing/board_test.h"

namespace {

using tumbeltest::sysroot;

constexpr uint32_t TEMP_SENSE = 0x500890;

class Iomap : public tumbeltest::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        sysroot().mkdir("/apps");
        sysroot().mkdir("/bin");
        const std::string program = sysroot().path("/apps/iomap");
        if (!sysroot().exists("/apps/iomap")) {
            ASSERT_EQ(::symlink(progrun::bin("iomap").c_str(), program.c_str()), 0);
        }
        const auto r = progrun::run({progrun::bin("iomap"), "init", "/apps/iomap"});
        ASSERT_EQ(r.exit_status, 0);
        ASSERT_EQ(r.out, "");
    }

    // Runs the program by one of its names, through the link in /bin.
    progrun::Result run(const std::string& name, const std::vector<std::string>& args = {})
    {
        std::vector<std::string> argv{sysroot().path("/bin/" + name)};
        argv.insert(argv.end(), args.begin(), args.end());
        return progrun::run(argv);
    }
};

TEST_F(Iomap, PokeAndPeekMeetTheSimulatorInTheSharedWindow)
{
    auto r = run("iomap-poke", {"0x10", "1", "x", "3"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "Write 0x1 to 0x10\nNot a number, skipping value\nWrite 0x3 to 0x18\n");
    EXPECT_EQ(board().window().read(0x10), 1u);
    EXPECT_EQ(board().window().read(0x18), 3u);

    board().window().write(0x14, 0xdeadbeef);
    r = run("iomap-peek", {"-s", "0x10", "3"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out,
              "0x00000010:  0x00000001 (1)\n0x00000014:  0xdeadbeef (3735928559)\n0x00000018:  0x00000003 (3)\n");

    // Seventeen values: only the first sixteen are written.
    std::vector<std::string> args{"0x100"};
    for (int i = 1; i <= 17; ++i)
        args.push_back(std::to_string(i));
    r = run("iomap-poke", args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(board().window().read(0x100 + 15 * 4), 16u);
    EXPECT_EQ(board().window().read(0x100 + 16 * 4), 0u);
    EXPECT_EQ(r.out.find("to 0x140"), std::string::npos);
}

TEST_F(Iomap, PartitionFormsUseTheBlockOffsetAndDescribeRegisters)
{
    auto r = run("iomap-poke", {"cam0.temp_sense", "4", "0x2a"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "cam0.temp_sense                      (m00420_tempsense):\nWrite 0x2a to 0x500894\n");
    EXPECT_EQ(board().window().read(TEMP_SENSE + 4), 0x2au);

    r = run("iomap-peek", {"cam0.temp_sense", "0", "3"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out.rfind("cam0.temp_sense                      (m00420_tempsense):\n"
                          "0x00500890:  0x00000000 (0)         [",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("0x00500894:  0x0000002a (42)        [m00420 register_status]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("register_ctrl (0x0)]\n"), std::string::npos) << r.out;

    // A register beyond the block's map has no description.
    r = run("iomap-peek", {"cam0.temp_sense", "0xc", "1"});
    EXPECT_EQ(r.out, "cam0.temp_sense                      (m00420_tempsense):\n0x0050089c:  0x00000000 (0)\n");
}

TEST_F(Iomap, BadNumbersAndNames)
{
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"iomap-peek", {"0x102"}, 3, "Error, reg must be a multiple of 4\nPARAMETER ERROR\n"},
        {"iomap-peek", {"-s"}, 3, "PARAMETER ERROR\n"},
        {"iomap-peek", {"-s", "0x100", "1", "x"}, 0, "Extra parameters ignored\n0x00000100:  0x00000000 (0)\n"},
        {"iomap-peek", {"0x100", "y"}, 0, "Parameter not a number, ignored\n"},
        {"iomap-peek", {"0x100", "-3"}, 0, ""},
        {"iomap-peek", {"nosuchblock"}, 0, "No match for nosuchblock found\n"},
        {"iomap-peek", {"cam0.temp_sense", "2"}, 3, "Error, reg1 must be a multiple of 4\nPARAMETER ERROR\n"},
        {"iomap-poke", {"0x12", "1"}, 3, "Error, reg must be a multiple of 4\nPARAMETER ERROR\n"},
        {"iomap-poke", {"0x10", "x"}, 3, "Missing or invalid value parameter\nPARAMETER ERROR\n"},
        {"iomap-poke", {"cam0.temp_sense", "0x12", "1"}, 3, "Error, reg1 must be a multiple of 4\nPARAMETER ERROR\n"},
        // Kept as it is: a bad relative offset is reported but is no error.
        {"iomap-poke", {"cam0.temp_sense", "four", "1"}, 0, "Error, four is not a valid number\n"},
        {"iomap-poke", {"cam0.temp_sense", "4"}, 3, "PARAMETER ERROR\n"},
        // A relative offset that carries past the top of an int wraps into
        // an address outside the window.
        {"iomap-peek",
         {"cam0.temp_sense", "0x7ffffffc", "1"},
         0,
         "cam0.temp_sense                      (m00420_tempsense):\n0x8050088c:  0x00000000 (0)\n"},
        {"iomap-poke",
         {"cam0.temp_sense", "0x7ffffffc", "1"},
         0,
         "cam0.temp_sense                      (m00420_tempsense):\nWrite 0x1 to 0x8050088c\n"},
        {"iomap-blocks", {"IWgamma"}, 0, ""},
        {"iomap-blocks", {"IW.ma_temp"}, 0, "cam0.ipp.west_front_ipp.ma_temp_filter (m00295_ma_temporal_filter) \n"},
        {"iomap-blocks", {"a", "b"}, 2, ""},
        {"iomap-about", {"a", "b"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + (c.args.empty() ? "" : c.args[0]));
        const auto r = run(c.name, c.args);
        EXPECT_EQ(r.exit_status, c.status);
        if (c.args.size() > 1 && c.args[1] == "y")
            EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
        else
            EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(Iomap, AnAmbiguousNameListsTheCandidates)
{
    const auto r = run("iomap-peek", {"IW"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out.rfind("More than one match for cam0.ipp.west_front_ipp. found:\n"
                          "cam0.ipp.west_front_ipp.bus ",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("cam0.ipp.west_front_ipp.wb_stats"), std::string::npos);
    EXPECT_EQ(r.out.find("east_front"), std::string::npos);
}

TEST_F(Iomap, EveryNameAndItsUsage)
{
    for (const char* name : {"iomap-peek", "iomap-poke", "iomap-blocks", "iomap-about"})
        EXPECT_TRUE(sysroot().exists(std::string("/bin/") + name)) << name;

    auto r = run("iomap-peek");
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err.rfind("usage :\n1) iomap-peek [-s] <reg> [n]\n2) iomap-peek [-s] <part> [reg1 [n]]\n", 0), 0u);
    r = run("iomap-poke", {"help"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.err.find("value1..15: More values to write, reg is auto-incremented\n"), std::string::npos);
    r = run("iomap-blocks", {"help"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, "usage :\niomap-blocks [ <part> ]\n");

    r = run("iomap-blocks");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out.rfind("BUS_TOP\n", 0), 0u);
    EXPECT_NE(r.out.find("BUS_CAM0\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nBUS_CAM1_IPP_BOTH_FRONT\n"), std::string::npos);

    r = run("iomap-about", {"cam0.temp_sense"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out.rfind("cam0.temp_sense                      (m00420_tempsense) \n0x", 0), 0u) << r.out;

    // Its own name maps the window and does nothing more.
    r = progrun::run({sysroot().path("/apps/iomap")});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(Iomap, InstallationChecksItsArgumentsAndNeverFails)
{
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"init"}, "Error, complete path must be given as 3rd argument\n"},
        {{"init", "/apps/iomap", "x"}, "Error, complete path must be given as 3rd argument\n"},
        {{"init", "/usr/bin/iomap"}, "Error, unsupported symlink /usr/bin/iomap, expected /apps/iomap\n"},
        // Links already there stay.
        {{"init", "/apps/iomap"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{progrun::bin("iomap")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = progrun::run(argv);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, c.out);
    }
    const std::string program = sysroot().path("/apps/iomap");
    ASSERT_EQ(::unlink(program.c_str()), 0);
    const auto r = progrun::run({progrun::bin("iomap"), "init", "/apps/iomap"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "Error, could not set symlinks, /apps/iomap not found/correct\n");
}

} // namespace
