/*
 * Runs calwriter against a simulated sensor board and checks both what it prints and the bytes it
 * leaves in the EEPROM file. The Calwriter fixture starts each of its tests with a blank EEPROM
 * and an exported protection line; load() puts a calibration text in a file, run() executes
 * calwriter_main on it in a child process, and stored() reads the resulting records back. The last
 * test skips the program and calls the verify and get functions directly on the shared table
 * eeprom_data_list.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "calibration.h"
#include "calwriter.h"
#include "devops/devops.h"
#include "testsupport/progrun.h"
#include "tumbel_testing/board_test.h"
#include "tumbel_testing/fake_clock.h"
#include "tumbel_utils/gpio_utils.h"

namespace {

using tumbeltest::sysroot;

constexpr const char* EEPROM = "/sys/class/i2c-dev/i2c-2/device/2-0050/eeprom";
constexpr int WP_LINE = 107;

// In file order: nine r/g/b rows, three gain rows, three positions in hex without a prefix (1010
// is stored as 0x1010), then two plain numbers. The rows carry no keys, so a row dropped here
// shifts the meaning of those after it.
const std::string WB_VALUES = "1,2,3\n4,5,6\n7,8,9\n10,11,12\n13,14,15\n16,17,18\n19,20,21\n22,23,24\n4095,0,25\n"
                              "1.0,1.5,2\n0.5,0.75,1.25\n1,1,1\n1000\n1010\n1032\n12345678\n7\n";

// Writes the header and one row for each zone from 0 to count - 1. Zoom starts below zero to cover
// negative offsets: zone 0 gives 0,-10,0 and zone 13 gives 13,120,13.
std::string focus_rows(int count)
{
    std::string rows = "zone,zoom,focus\n";
    for (int zone = 0; zone < count; ++zone)
        rows += std::to_string(zone) + "," + std::to_string(zone * 10 - 10) + "," + std::to_string(zone) + "\n";
    return rows;
}

class Calwriter : public tumbeltest::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        // A blank part is 64 KiB of 0xff without a NUL, so the first load finds no end of text.
        sysroot().write(EEPROM, std::string(0x10000, '\xff'));
        board().gpio().export_line(WP_LINE, "1");
    }

    // calwriter's main in a child process, on the simulated GPIO lines and
    // simulated time.
    progrun::Result run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "calwriter");
        return progrun::run_main(
            [&](int argc, char** argv) {
                // The clock and the GPIO table must be in place before calwriter_main starts; set
                // up inside the child, they leave the test process alone.
                tumbeltest::FakeClock clock(&board());
                kv_devops_install(KV_DEVCLASS_GPIO, board().gpio().ops());
                return calwriter_main(argc, argv);
            },
            args);
    }

    progrun::Result load(const std::string& content)
    {
        sysroot().write("/tmp/calib.txt", content);
        return run({sysroot().path("/tmp/calib.txt")});
    }

    // Returns the text up to the first NUL, at most 0x400 bytes. A blank part has no NUL and
    // yields 0x400 bytes of 0xff, not an empty string; after an erase byte 0 is NUL and the result
    // is empty.
    std::string stored() const
    {
        const std::string all = sysroot().read(EEPROM);
        return all.substr(0, all.find('\0', 0) == std::string::npos ? 0x400 : std::min<size_t>(all.find('\0'), 0x400));
    }
};

// The steps build on each other: the second load goes over the records of the first, the dump must
// equal what that load stored, and the erase starts from a filled EEPROM.
TEST_F(Calwriter, LoadsDumpsAndErases)
{
    auto r = load("wbcalib-print\n" + WB_VALUES);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "Info: Only loading white calibration data\nOK\n");
    const std::string wb = "ggp1=   1,   2,   3\nggp2=   4,   5,   6\nggp3=   7,   8,   9\nginitp1=  10,  11,  12\n"
                           "ginitp2=  13,  14,  15\nginitp3=  16,  17,  18\ngcurrp1=  19,  20,  21\n"
                           "gcurrp2=  22,  23,  24\ngcurrp3=4095,   0,  25\ngainp1=1.000,1.500,2.000\n"
                           "gainp2=0.500,0.750,1.250\ngainp3=1.000,1.000,1.000\nirisp0=0x1000\nirisp1=0x1010\n"
                           "irisp2=0x1032\ngsno=  12345678\npno= 7\n";
    EXPECT_EQ(stored(), wb);
    // The protection is back on after every write.
    EXPECT_EQ(board().gpio().value(WP_LINE), "1");

    r = load(focus_rows(14) + "d-r whitebalance command=print\n" + WB_VALUES);
    EXPECT_EQ(r.out, "OK\n");
    const std::string all = stored();
    // Zoom is stored as (offset + 1024) x 4 and focus as offset + 4096. Zone 0 has -10 and 0,
    // giving 1014 x 4 = 0x0fd8 and 0x1000; zone 13 has 120 and 13, giving 1144 x 4 = 0x11e0 and
    // 0x100d.
    EXPECT_NE(all.find("f0=0x0fd8,0x1000\n"), std::string::npos) << all;
    EXPECT_NE(all.find("f13=0x11e0,0x100d\n"), std::string::npos) << all;
    // Each key is stored once, the newest last.
    EXPECT_EQ(all.find("ggp1="), all.rfind("ggp1="));

    r = run({"-d"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, all);

    r = run({"-e"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(sysroot().read(EEPROM)[0], '\0');
    // The NUL and these 0x3ff bytes cover the whole 0x400-byte area, so no old record survives
    // behind the new end of text.
    EXPECT_EQ(sysroot().read(EEPROM).substr(1, 0x3ff), std::string(0x3ff, '\xff'));
    r = run({"-d"});
    EXPECT_EQ(r.out, "");
}

// Rows are stored as they are read, and an error does not undo the earlier ones: with 13 rows,
// zone 12 is already in the EEPROM when reading the next row fails. The exit status is 0 even
// then, so failure shows in the output.
TEST_F(Calwriter, FileErrorsStopTheLoadAndKeepWhatWasStored)
{
    struct Case {
        std::string content;
        std::string out;
        std::string stored_key; // a record that must be there afterwards
    };
    const Case cases[] = {
        {focus_rows(13), "Error, failed to read line\n", "f12=0x11b8,0x100c\n"},
        {focus_rows(13) + "x\n", "Error, did not find 3 values (offset/pos/val)  as expected\n", "f12="},
        {"zone,zoom,focus\n14,0,0\n", "Error, zone is outiscide the range 0 to 13 (14)\n", ""},
        {"zone,zoom,focus\n", "Error, failed to read line\n", ""},
        {"zone,zoom\n", "Error, failed to read header for focus calibration data\n", ""},
        {focus_rows(14), "Error, failed to read line\n", "f13="},
        {focus_rows(14) + "whitebalance\n", "Error, failed to read header for wb calibration data\n", "f13="},
        {"wbcalib-print\n1,2\n",
         "Info: Only loading white calibration data\nError, did not find 3 values (r/g/b) as expected\n", ""},
        {"", "Error, failed to read line\nError, failed to read line\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // A fresh image for each case keeps one case's records from satisfying the next one's
        // check; two successive cases look for f13=.
        sysroot().write(EEPROM, std::string(0x10000, '\xff'));
        const auto r = load(c.content);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, c.out);
        if (!c.stored_key.empty()) {
            EXPECT_NE(stored().find(c.stored_key), std::string::npos) << stored();
        }
    }
}

TEST_F(Calwriter, HostileValuesAreRefusedBeforeTheyReachTheEeprom)
{
    // Nine rows, so the next line is the first gain row. wb_tail supplies the remaining rows, so
    // that a short file cannot be what stops the load.
    const std::string wb_head = "wbcalib-print\n1,2,3\n4,5,6\n7,8,9\n10,11,12\n13,14,15\n16,17,18\n19,20,21\n22,23,24\n"
                                "1,2,3\n";
    const std::string wb_tail = "1,1,1\n1,1,1\n1000\n1000\n1000\n12345678\n7\n";
    struct Case {
        std::string content;
        std::string error;
    };
    // For 1073741000 the sum times 4 is 4294968096, which in 32 bits becomes 800; the message has
    // to show the offset as it was given.
    const Case cases[] = {
        // (zoom + 1024) x 4 wraps for this zoom offset.
        {"zone,zoom,focus\n0,1073741000,0\n", "Error, zoom or focus offset out of range (1073741000,0)\n"},
        {"zone,zoom,focus\n0,-1025,0\n", "Error, zoom or focus offset out of range (-1025,0)\n"},
        {"zone,zoom,focus\n0,0,2147483647\n", "Error, zoom or focus offset out of range (0,2147483647)\n"},
        {"wbcalib-print\n-2147483648,-2147483648,-2147483648\n", "Error, failed to set wb ref in eeprom\n"},
        {wb_head + "nan,1,1\n" + wb_tail, "Error, failed to set wb gain in eeprom\n"},
        {wb_head + "1,inf,1\n" + wb_tail, "Error, failed to set wb gain in eeprom\n"},
        {wb_head + "1,1,1e30\n" + wb_tail, "Error, failed to set wb gain in eeprom\n"},
        {wb_head + "1,1,1\n1,1,1\n1,1,1\nffffffff\n", "Error, failed to set wb iris pos in eeprom\n"},
        {wb_head + "1,1,1\n" + "1,1,1\n1,1,1\n1000\n1000\n1000\n4294967295\n",
         "Error, failed to set wb golden sno in eeprom\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        sysroot().write(EEPROM, std::string(0x10000, '\xff'));
        const auto r = load(c.content);
        EXPECT_EQ(r.exit_status, 0);
        // Searches instead of comparing, because the white-balance cases print the Info line
        // first.
        EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("OK"), std::string::npos) << r.out;
        EXPECT_EQ(stored().find("=nan"), std::string::npos);
        EXPECT_LE(stored().size(), 0x400u);
    }
}

// The planted text spoils records that were written without an error. After "serial=ABC" with no
// newline, the new record becomes "serial=ABCggp1=..." and is no longer found under its key.
TEST_F(Calwriter, OKOnlyWhenWhatWasWrittenReadsBack)
{
    struct Case {
        std::string eeprom; // the text found in the partition before the load
        std::string error;
    };
    const Case cases[] = {
        // The next record is fused onto a last line without its end.
        {"serial=ABC", "Error, ggp1 does not read back from eeprom\n"},
        // Only the first of two records is replaced; the second one wins.
        {"gsno=  11111111\ngsno=  22222222\n", "Error, gsno reads back as \"  22222222\" instead of \"  12345678\"\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eeprom);
        // Appends a real NUL character as the end of text, with 0xff padding after it. In the
        // empty case the image begins with NUL, so the load starts with no records.
        std::string image = c.eeprom + '\0';
        image.resize(0x10000, '\xff');
        sysroot().write(EEPROM, image);
        const auto r = load("wbcalib-print\n" + WB_VALUES);
        EXPECT_EQ(r.exit_status, 0);
        if (c.error.empty()) {
            EXPECT_EQ(r.out, "Info: Only loading white calibration data\nOK\n");
        } else {
            EXPECT_EQ(r.out, "Info: Only loading white calibration data\n" + c.error);
        }
    }
}

// Without the exported line the write enable step fails, and the load must stop before a byte
// changes; the whole 64 KiB is compared for that.
TEST_F(Calwriter, AWriteProtectedEepromFails)
{
    board().gpio().unexport_line(WP_LINE);
    const auto r = load("wbcalib-print\n" + WB_VALUES);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.out.find("eeprom: write enable failed for production: calibdata\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Error, failed to set wb ref in eeprom\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("OK"), std::string::npos);
    EXPECT_EQ(sysroot().read(EEPROM), std::string(0x10000, '\xff'));
}

// The simulated lines, except that the protection line refuses a 1, so the
// protection cannot be put back on after a write.
const kv_devops* lines;
// Set by open_line and compared in write_line; -1 until the protection line's value file is
// opened.
int protection_fd = -1;

int open_line(void*, const char* path, int flags)
{
    const int fd = lines->open(lines->ctx, path, flags);
    if (std::string(path).ends_with("/gpio" + std::to_string(WP_LINE) + "/value"))
        protection_fd = fd;
    return fd;
}

// Fails with EIO just for a '1' sent to the protection line. A '0' still passes, so lifting the
// protection works and restoring it does not.
ssize_t write_line(void*, int fd, const void* buffer, size_t length)
{
    if (fd == protection_fd && length > 0 && *static_cast<const char*>(buffer) == '1') {
        errno = EIO;
        return -1;
    }
    return lines->write(lines->ctx, fd, buffer, length);
}

TEST_F(Calwriter, AProtectionThatCannotBePutBackFailsTheLoad)
{
    sysroot().write("/tmp/calib.txt", "wbcalib-print\n" + WB_VALUES);
    const auto r = progrun::run_main(
        [&](int argc, char** argv) {
            tumbeltest::FakeClock clock(&board());
            // Must be set before calwriter_main runs, since open_line and write_line forward
            // through it.
            lines = board().gpio().ops();
            // The copy keeps the remaining entries and leaves the simulated table unchanged;
            // static storage keeps the installed pointer valid.
            static kv_devops stuck = *lines;
            stuck.open = open_line;
            stuck.write = write_line;
            kv_devops_install(KV_DEVCLASS_GPIO, &stuck);
            return calwriter_main(argc, argv);
        },
        {"calwriter", sysroot().path("/tmp/calib.txt")});
    EXPECT_NE(r.out.find("eeprom: write disable failed for production: calibdata\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Error, failed to set wb ref in eeprom\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("OK"), std::string::npos) << r.out;
}

TEST_F(Calwriter, UsageAndArguments)
{
    const std::string usage = "usage: calwriter <filename> | -d\nread calibration data from file and store in EEPROM\n"
                              "-d:  Only print current EEPROM data\n";
    auto r = progrun::run({progrun::bin("calwriter")});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, usage);
    r = progrun::run({progrun::bin("calwriter"), "a", "b"});
    EXPECT_EQ(r.out, usage);
    // A word that looks like an option is not taken for a file name.
    r = progrun::run({progrun::bin("calwriter"), "-x"});
    // An unknown option gives status 2 and the usage on stderr, while --help gives status 0 and
    // the same text on stdout.
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "calwriter: unknown option -x\n" + usage);
    r = progrun::run({progrun::bin("calwriter"), "--help"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, usage);
    ::unlink(sysroot().path(EEPROM).c_str());
    r = run({"-d"});
    EXPECT_NE(r.out.find("Error, failed to initialize EEPROM on sensor board\n"), std::string::npos) << r.out;
}

// Table rows follow the storage order: 0 to 13 are focus zones, 14 to 22 r/g/b values, 23 to 25
// gains, 26 to 28 positions, 29 and 30 the two closing numbers.
TEST(CalibrationLimits, ChecksAreInclusiveAndNeverPassANan)
{
    struct Case {
        unsigned row;
        const char* value;
        int result;
    };
    // Neighbouring values pin the limits: 4095 passes and 4096 fails, 0x1032 passes and 0x1033
    // fails. A lone 0x1000 fails because a focus row needs two values.
    const Case cases[] = {
        {0, "0x0fd8,0x1000", 0},
        {0, "0x23cc,0x131a", 0},
        {0, "0x0fd7,0x1000", -1},
        {0, "0x1000", -1},
        {14, "0,4095,17", 0},
        {14, "0,4096,17", -1},
        {23, "0.500,2.000,1.0", 0},
        {23, "nan,1.0,1.0", -1},
        {23, "1.0,1.0,2.001", -1},
        {26, "0x1032", 0},
        {26, "0x1033", -1},
        {29, "99999999", 0},
        {30, "1", -1},
        {30, "", -1},
        {13, "?", -1},
    };
    for (const Case& c : cases) {
        // The check functions take a row number and read the text from the shared table, so the
        // value is planted there first.
        std::snprintf(eeprom_data_list[c.row].value, sizeof eeprom_data_list[c.row].value, "%s", c.value);
        const int result = c.row < CALIB_FOCUS_ZONES ? verify_focus_values(c.row) : verify_value_wb(c.row);
        EXPECT_EQ(result, c.result) << c.row << " " << c.value;
    }
    EXPECT_EQ(verify_value_wb(0), -1);

    std::strcpy(eeprom_data_list[23].value, "1.000,1.500,2.000");
    float gain[3];
    ASSERT_EQ(get_white_calib_gain(0, gain), 0);
    EXPECT_FLOAT_EQ(gain[1], 1.5f);
    // The getter applies no range limit: it accepts the padding blanks and keeps the low 16 bits,
    // so 70000 comes back as 70000 - 65536 = 4464.
    std::strcpy(eeprom_data_list[14].value, "   1,  70000,   3");
    int rgb[3];
    ASSERT_EQ(get_white_calib_ref(0, 0, rgb), 0);
    EXPECT_EQ(rgb[1], 70000 & 0xFFFF);
    std::strcpy(eeprom_data_list[15].value, "1,2");
    EXPECT_EQ(get_white_calib_ref(0, 1, rgb), -1);
}

} // namespace
