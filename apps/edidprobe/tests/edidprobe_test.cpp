/*
 * Runs edidprobe against simulated HDMI devices and compares its output, error text and exit
 * status. The fixture prepares the board in the test process, and each run gets its own child that
 * inherits that state, so changes made by one run do not reach the next. The helpers turn the
 * printed hex dump back into bytes and, where edid-decode is installed, let it judge them
 * independently. The last test starts the built program itself, without the simulated devices.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_edid.h"
#include "devops/devops.h"
#include "edidprobe.h"
#include "testsupport/progrun.h"
#include "tumbel_testing/board_test.h"

namespace {

using tumbel_sim::HdmiVideo;

// Prepares the board through video() and then runs the program in a child. The child matters
// twice: edidprobe_main ends with _exit, which would take the test runner with it, and its globals
// for device and blocking mode start afresh in each run.
class Edidprobe : public tumbeltest::BoardTest {
protected:
    HdmiVideo& video() { return board().hdmi_video(); }

    // edidprobe's main in a child process, on the simulated devices.
    progrun::Result run(std::vector<std::string> args)
    {
        // Stands in for argv[0], which the option parsing skips and the usage text prints.
        args.insert(args.begin(), "edidprobe");
        return progrun::run_main(
            [&](int argc, char** argv) {
                // Has to come before edidprobe_main, which looks up the HDMI operations whenever
                // it opens or calls a device.
                kv_devops_install(KV_DEVCLASS_HDMI, video().ops());
                return edidprobe_main(argc, argv);
            },
            args);
    }
};

// The bytes of the hex lines that -g prints.
std::vector<uint8_t> bytes_of(const std::string& out)
{
    std::vector<uint8_t> bytes;
    std::istringstream lines(out);
    std::string line;
    // A full dump line holds 16 bytes at three characters each, 48 in all. If the output holds
    // several dumps, their bytes are returned one after another.
    while (std::getline(lines, line)) {
        // Only the dump's lines: " xx" groups and nothing else.
        bool dump = !line.empty() && line.size() % 3 == 0;
        for (size_t i = 0; dump && i < line.size(); i += 3)
            dump = line[i] == ' ' && std::isxdigit(static_cast<unsigned char>(line[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(line[i + 2]));
        if (!dump)
            continue;
        std::istringstream words(line);
        // Read as a number and then narrowed, because extracting into a uint8_t would take a
        // single character instead of a hex value.
        unsigned value;
        while (words >> std::hex >> value)
            bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

// Returns what edid-decode prints, error output included, or an empty string if the pipe cannot be
// opened.
std::string run_edid_decode(const std::vector<uint8_t>& bytes)
{
    // A writable array, since mkstemp replaces the X characters in place with the name it has
    // created.
    char name[] = "/tmp/edidprobe.XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    std::string text;
    if (FILE* pipe = ::popen(("edid-decode --check " + std::string(name) + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    ::unlink(name);
    return text;
}

// Covers the full round trip: write, read back, parse, clear, and read again.
TEST_F(Edidprobe, SetsGetsParsesAndClearsTheBuiltInEdid)
{
    // All five options run in one child, so the simulated pad keeps the EDID from -s until -x
    // clears it.
    const auto r = run({"-s", "-g", "-k", "-x", "-g"});
    EXPECT_EQ(r.exit_status, 0);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // beginning of the output.
    EXPECT_EQ(r.out.rfind("edidprobe\n\nWrite EDID to pad 0 succeeded\nfound edid segment 0 (len 256)\n\n 00 ff ff", 0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("\nedid passed\ndone\n"), std::string::npos);
    EXPECT_NE(r.out.find("EDIDPROBE"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("invalid edid"), std::string::npos);
    // After the clear the pad holds nothing.
    EXPECT_NE(r.out.find("done\ndone\n"), std::string::npos) << r.out;
    // Only the second -g fails, after the clear, and the exit status above is still 0 because a
    // failed read is merely reported.
    EXPECT_EQ(r.err, "get_edid: /dev/video0: 61, No data available\n");

    const std::vector<uint8_t> got = bytes_of(r.out);
    // The second -g prints no dump, so these 256 bytes all come from the first one.
    ASSERT_EQ(got.size(), 256u);
    EXPECT_EQ(std::vector<uint8_t>(builtin_edid.begin(), builtin_edid.end()), got);

    // Placed after the checks that need no outside tool, so those have run even when the test is
    // marked as skipped.
    if (::access("/usr/bin/edid-decode", X_OK) != 0)
        GTEST_SKIP() << "edid-decode is not installed";
    const std::string decoded = run_edid_decode(got);
    EXPECT_NE(decoded.find("Block 1, CTA-861 Extension Block"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("1920x1080"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("DTD 1:  1920x1080   60.000000 Hz  16:9     67.500 kHz    148.500000 MHz"),
              std::string::npos)
        << decoded;
    EXPECT_NE(decoded.find("Display Product Name: 'EDIDPROBE'"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("(should be 0x"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("Failures:"), std::string::npos) << decoded;

    // The parser reads what edid-decode reads.
    const std::pair<const char*, const char*> agree[] = {
        {"Manufacturer: KVC", "Manufacturer: KVC("},
        {"Made in: week 1 of 2020", "YearOfManufacture: 2020\n"},
        {"Monitor ranges (GTF): 56-76 Hz V, 15-80 kHz H, max dotclock 150 MHz", "Max pix clk: 150 MHz"},
        {"148.500000 MHz (509 mm x 286 mm)", "PixelClockDiv10000 : 14850\n"},
        {"Hfront   88 Hsync  44", "Horizontal Sync Offset : 88\n    Horizontal SyncPulse Width : 44\n"},
        {"Native detailed modes: 1", "Revision Number : 3\nNumber of native DTDs: 1\n"},
    };
    // The first string of a pair is looked for in edid-decode's output and the second in
    // edidprobe's. The wording differs but the value is the same: 14850 units of 10 kHz are 148.5
    // MHz.
    for (const auto& [theirs, ours] : agree) {
        EXPECT_NE(decoded.find(theirs), std::string::npos) << theirs;
        EXPECT_NE(r.out.find(ours), std::string::npos) << ours;
    }
}

// Shows how -d and the pad argument choose where an EDID is read from.
TEST_F(Edidprobe, PadsAndDevicesFromTheCommandLine)
{
    std::vector<uint8_t> one(builtin_edid.begin(), builtin_edid.begin() + 128);
    // Dropping the extension count from 1 to 0 lowers the block's sum by one, so the checksum byte
    // goes up by one to bring it back to 0 modulo 256.
    one[126] = 0;
    one[127] = static_cast<uint8_t>(one[127] + 1);
    // Only pad 0 of device 3 and pad 1 of device 0 are filled, so a wrong device or pad shows as a
    // missing EDID or a wrong length.
    video().node(3).edid[0] = one;
    video().node(0).edid[1] = std::vector<uint8_t>(builtin_edid.begin(), builtin_edid.end());

    auto r = run({"-d", "3", "-g"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out.rfind("edidprobe\n\ndevice: /dev/video3\nfound edid segment 0 (len 128)\n", 0), 0u) << r.out;
    EXPECT_EQ(bytes_of(r.out).size(), 128u);

    // The attached argument is the pad; a separate one is left over.
    r = run({"--get-edid=1"});
    EXPECT_NE(r.out.find("(len 256)"), std::string::npos) << r.out;
    r = run({"-g1"});
    EXPECT_NE(r.out.find("(len 256)"), std::string::npos) << r.out;
    r = run({"-g", "1"});
    EXPECT_EQ(r.err, "get_edid: /dev/video0: 61, No data available\n");
    EXPECT_EQ(r.exit_status, 0);

    r = run({"-d", "/dev/video12", "-g"});
    EXPECT_EQ(r.exit_status, 1);
    // The banner and the device line appear because the path is not tried until -g opens it.
    EXPECT_EQ(r.out, "edidprobe\n\ndevice: /dev/video12\n");
    EXPECT_EQ(r.err, "Cannot open '/dev/video12': 2, No such file or directory\n");
}

// Covers an EDID that is shorter than it claims, one with a damaged byte, and none at all.
TEST_F(Edidprobe, ReadsNoMoreThanTheDriverReturned)
{
    // A base block that announces an extension the driver does not have.
    std::vector<uint8_t> lonely(builtin_edid.begin(), builtin_edid.begin() + 128);
    video().node(0).edid[0] = lonely;
    auto r = run({"-g", "-k"});
    // The missing extension is no error: the dump stops at 128 bytes and the parser prints the
    // base block alone.
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.out.find("found edid segment 0 (len 128)\n"), std::string::npos) << r.out;
    EXPECT_EQ(bytes_of(r.out).size(), 128u);
    EXPECT_NE(r.out.find("edid passed"), std::string::npos);
    EXPECT_NE(r.out.find("EDIDPROBE"), std::string::npos);
    EXPECT_EQ(r.out.find("invalid edid"), std::string::npos);

    // Flipping the lowest bit moves the sum by one. The 255 expected below means that the bit was
    // set and the sum fell from 0 to 255.
    lonely[10] ^= 1;
    video().node(0).edid[0] = lonely;
    r = run({"-g", "-k"});
    EXPECT_NE(r.out.find("edid failed(checksum=255)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("edid_parse: invalid edid\n"), std::string::npos) << r.out;

    // With no EDID -k ends with status 1, whereas -g in the same state would report the failure
    // and go on to status 0.
    video().node(0).edid.clear();
    r = run({"-k"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "parse_edid_test: /dev/video0: 61, No data available\n");
}

// Covers control events, with and without -n, and the arrival of an EDID.
TEST_F(Edidprobe, FollowsEvents)
{
    // The transmitter's three controls arrive, then nothing: the wait ends
    // the program on simulated time.
    video().node(2).controls = {
        {V4L2_CID_DV_TX_HOTPLUG, 1}, {V4L2_CID_DV_TX_RXSENSE, 0}, {V4L2_CID_DV_TX_EDID_PRESENT, 1}};
    // -d and -n have to stand before -c, since options take effect in the order given.
    auto r = run({"-d", "2", "-n", "-c"});
    EXPECT_EQ(r.exit_status, 1);
    // Each event gives two lines, the raw id with its value and then the name from the table. The
    // id 10488065 is 0xA00901, V4L2_CID_DV_TX_HOTPLUG.
    EXPECT_EQ(r.out, "edidprobe\n\ndevice: /dev/video2\nctrl_event_ch_value_test: no blocking\n"
                     "ctrl change value event (id 10488065) (value 1)\ntx: hotplug\n"
                     "ctrl change value event (id 10488066) (value 0)\ntx: rx-sense\n"
                     "ctrl change value event (id 10488067) (value 1)\ntx: edid-segment0\n");
    EXPECT_EQ(r.err, "select timeout\n");

    r = run({"-d", "1", "-c"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "edidprobe\n\ndevice: /dev/video1\nctrl_event_ch_value_test: blocking\n"
                     " ctrl events in blocking, todo \ndone\n");

    video().node(1).edid[0] = std::vector<uint8_t>(builtin_edid.begin(), builtin_edid.end());
    // Queues an EDID event for device 1 with found set and segment 0, which -e must see before it
    // reads the pad.
    video().edid_arrived(1, true, 0);
    r = run({"-d", "1", "-e"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.out.find("edid event (found 1) (segment 0)\nfound edid segment 0 (len 256)\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("edid passed\ndone\n"), std::string::npos);

    // The child took the event from its own copy of the board.
    video().node(1).events.clear();
    // The EDID is still in the pad, but without an event -e never gets as far as reading it.
    r = run({"-d", "1", "-e"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "select timeout\n");
}

// Follows three inputs through -f: one that locks after some retries, one without a signal and one
// that is too wide.
TEST_F(Edidprobe, ReportsInputFormatChanges)
{
    HdmiVideo& v = video();
    v.node(0).timings.bt.width = 1280;
    v.node(0).timings.bt.height = 720;
    // No lock twice after the timings are set, then locked.
    v.node(0).input_status = {V4L2_IN_ST_NO_H_LOCK, V4L2_IN_ST_NO_H_LOCK, V4L2_IN_ST_NO_H_LOCK, 0};
    // The first status is read on the event itself and the other three by the retry loop. Two of
    // those still show no lock, which gives the lines for 9 and 8, and the last ends the loop.
    v.format_changed(0);
    auto r = run({"-f"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "edidprobe\n\nformat changed\n\t-no lock\nretry_enuminput = 9\nretry_enuminput = 8\n"
                     "Input: signal = ok, format = ok, 1280x720\n");
    EXPECT_EQ(r.err, "select timeout\n");

    // Without a signal the timings are not queried, so the 1280x720 set above must not show up in
    // the output.
    v.node(0).input_status = {V4L2_IN_ST_NO_SIGNAL};
    // The earlier child emptied only its own queue, so the parent's event has to be removed before
    // a new one is queued.
    v.node(0).events.clear();
    v.format_changed(0);
    r = run({"-f"});
    EXPECT_EQ(r.out, "edidprobe\n\nformat changed\n\t-no signal\nInput: signal = no signal, format = unknown, 0x0\n");

    v.node(0).input_status = {V4L2_IN_ST_NO_H_LOCK};
    // Too wide for the limit of 1920, so the format is refused with no timings set and no retry
    // line printed. The height is still 720 from the first case.
    v.node(0).timings.bt.width = 3840;
    v.node(0).events.clear();
    v.format_changed(0);
    r = run({"-f"});
    EXPECT_EQ(r.out, "edidprobe\n\nformat changed\n\t-no lock\nInput: signal = ok, format = not supported, 3840x720\n");
}

// Shows that a failed request does not keep the later options from running.
TEST_F(Edidprobe, RequestsAndTheirFailures)
{
    // Maps a request to the errno it fails with. The requests behind -i, -o and -p are not listed,
    // and they succeed without output.
    video().node(0).fail[HdmiVideo::POWER] = EIO;
    video().node(0).fail[VIDIOC_S_EDID] = EPERM;
    const auto r = run({"-u", "-i", "-o", "-p", "-s"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "edidprobe\n\nWrite EDID to pad 0 failed\n");
    EXPECT_EQ(r.err, "power: /dev/video0: 5, Input/output error\n"
                     "set_edid_test: /dev/video0: 1, Operation not permitted\n");
}

// Starts the real executable, so that main and the checking of the command line are covered as
// well.
TEST_F(Edidprobe, UsageAsAProgram)
{
    auto r = progrun::run({progrun::bin("edidprobe"), "-h"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.out.find("edidprobe\n\nUsage: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-d | --device name      video device name [/dev/video0]\n"), std::string::npos);
    EXPECT_NE(r.out.find("-v | --poweroff\n"), std::string::npos);

    // An unknown option is refused before any option is carried out.
    r = progrun::run({progrun::bin("edidprobe"), "-d", "7", "-u", "-q"});
    EXPECT_EQ(r.exit_status, 1);
    // Even the banner is missing, since it is printed only after the whole command line has been
    // accepted.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("edidprobe: unknown option -q\nusage: "), std::string::npos) << r.err;
    // The default name shows that "-d 7" was not carried out before -q was refused.
    EXPECT_NE(r.err.find("video device name [/dev/video0]\n"), std::string::npos) << r.err;

    r = progrun::run({progrun::bin("edidprobe"), "-g"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "Cannot open '/dev/video0': 2, No such file or directory\n");
}

} // namespace
