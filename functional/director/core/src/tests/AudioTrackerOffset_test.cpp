/*
 * Checks that the audio tracker's calibration angles survive a trip through
 * /config/sysconfig/audiotracking. Each test gets a temporary sysroot and a captured log, writes
 * or omits the file, calls AudioTrackerOffset and compares the angles, the file's text and the
 * return value. A refused line leaves its angle as it was, and a load reports success as soon as
 * one line was taken.
 */
#include "director/AudioTrackerOffset.h"

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "eventlog/eventlog.h"
#include "testsupport/sysroot_fixture.h"

namespace director {
namespace {

constexpr char fileName[] = "/config/sysconfig/audiotracking";

class AudioTrackerOffsetFile : public testing::Test {
protected:
    testsupport::TempSysroot root;
    evlog::Capture log;
};

// An azimuth up to 180 degrees either way and an elevation up to 90 are taken, ends included, and
// the last good line for an angle wins. From (7, 8), "azimuth 180.5" is ignored and "elevation 2"
// is taken, which gives (7, 2) and still counts as found.
TEST_F(AudioTrackerOffsetFile, Loading)
{
    struct Case {
        char const* content;
        bool found;
        float azimuth;
        float elevation;
    };
    // The offsets start at (7, 8).
    Case const cases[] = {
        {"elevation 2.5\n", true, 7, 2.5f},
        {"azimuth 1\nazimuth 3\n", true, 3, 8},
        {"elevation -1.25\nazimuth 1.5\n", true, 1.5f, -1.25f},
        {"# comment\ngarbage\nazimuth\nazimuthx 4\n\n", false, 7, 8},
        {"azimuth nan\nelevation 2\n", true, 7, 2},
        {"azimuth inf\nelevation -inf\n", false, 7, 8},
        {"azimuth 1e60\n", false, 7, 8},
        {"azimuth 1e38\nelevation -1e38\n", false, 7, 8},
        {"azimuth 180\nelevation -90\n", true, 180, -90},
        {"azimuth -180\nelevation 90\n", true, -180, 90},
        {"azimuth 180.5\nelevation 2\n", true, 7, 2},
        {"azimuth -3\nelevation -90.5\n", true, -3, 8},
        {"elevation 400\n", false, 7, 8},
    };
    for (Case const& c : cases) {
        root.write(fileName, c.content);
        AudioTrackerOffset offset(7, 8);
        EXPECT_EQ(offset.loadFromFile(), c.found) << c.content;
        EXPECT_EQ(offset.azimuth, c.azimuth) << c.content;
        EXPECT_EQ(offset.elevation, c.elevation) << c.content;
    }
    EXPECT_TRUE(log.contains("Ignoring azimuth 1e+38"));
    EXPECT_TRUE(log.contains("Ignoring elevation -90.5"));
}

TEST_F(AudioTrackerOffsetFile, MissingFileMeansNoCalibration)
{
    AudioTrackerOffset offset;
    EXPECT_FALSE(offset.loadFromFile());
    EXPECT_EQ(offset.azimuth, 0.0f);
    EXPECT_EQ(offset.elevation, 0.0f);
}

TEST_F(AudioTrackerOffsetFile, SaveAndReset)
{
    root.mkdir("/config/sysconfig");
    AudioTrackerOffset offset(1.25f, -0.5f);
    EXPECT_TRUE(offset.saveToFile());
    // Six decimals are written. 1.25 and -0.5 are exact in binary, so the values loaded below can
    // be compared for equality.
    EXPECT_EQ(root.read(fileName), "azimuth 1.250000\nelevation -0.500000\n");
    AudioTrackerOffset loaded;
    EXPECT_TRUE(loaded.loadFromFile());
    EXPECT_EQ(loaded.azimuth, 1.25f);
    EXPECT_EQ(loaded.elevation, -0.5f);

    EXPECT_TRUE(offset.reset());
    EXPECT_EQ(root.read(fileName), "azimuth 0.000000\nelevation 0.000000\n");
}

TEST_F(AudioTrackerOffsetFile, NoSysconfigDirectory)
{
    AudioTrackerOffset offset(1, 2);
    EXPECT_FALSE(offset.saveToFile());
    // The angles in memory go to zero although the file cannot be written, and neither call
    // creates the missing directory.
    EXPECT_FALSE(offset.reset());
    EXPECT_EQ(offset.azimuth, 0.0f);
    EXPECT_EQ(offset.elevation, 0.0f);
    EXPECT_FALSE(root.exists(fileName));
    EXPECT_FALSE(root.exists("/config/sysconfig"));

    // A file where the directory should be.
    root.write("/config/sysconfig", "");
    EXPECT_FALSE(offset.saveToFile());
}

} // namespace
} // namespace director
