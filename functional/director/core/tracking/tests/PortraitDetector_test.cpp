#include "director/PortraitDetector.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "TrackingTestSupport.h"
#include "director/ObjectDetection.h"
#include "director/ObjectDetectionGlobal.h"
#include "director/Person.h"
#include "director/ProductProfiles.h"
#include "eventlog/capture.h"
#include "testsupport/special_files.h"
#include "testsupport/sysroot_fixture.h"

namespace director::detail {
namespace {

constexpr char const* file = "/config/sysconfig/portraits";

ObjectDetectionGlobal faceOnPixels(int id, int x, int y, unsigned width)
{
    ObjectDetection const d(ObjectDetection::Face, id, PixelPosition(x, y), width, 900, 0);
    return ObjectDetectionGlobal(StandardCoordinate(0, 0, 2), 5.0f, d, 'W');
}

struct PortraitDetectorTest : ::testing::Test {
    testsupport::TempSysroot root;
    CameraTraits const& camera = korvaneConfig().getCameraById('W');
    int saves = 0;

    PortraitDetector detector(std::list<Portrait> const& stored = {})
    {
        return PortraitDetector(camera, stored, [this] { ++saves; });
    }
};

TEST_F(PortraitDetectorTest, TheFileKeepsTwelveWellFormedLinesAtMost)
{
    std::string content = "x: 1, y: 2, w: 3\n"                 // no age
                          "x: 99999999999, y: 2, w: 3, t: 1\n" // out of range
                          "x: 5, y: 6, w: 7, t: 8 trailing\n";
    for (int i = 0; i < 14; ++i)
        content += "x: " + std::to_string(i) + ", y: 20, w: 64, t: 3\n";
    root.write(file, content);
    std::list<Portrait> const loaded = PortraitDetector::loadFromFile();
    ASSERT_EQ(loaded.size(), 12u);
    EXPECT_EQ(loaded.front().position.x, 0);
    EXPECT_EQ(loaded.front().faceId, -1);
    EXPECT_EQ(loaded.front().age, 3);
    EXPECT_EQ(loaded.back().position.x, 11);
}

// A position off the sensor, a width no face has or an age the upkeep never
// reaches is refused with a line naming the file; the next line still loads.
TEST_F(PortraitDetectorTest, ANumberOutsideItsRangeRefusesItsLine)
{
    std::string const sensor = "[0, " + std::to_string(camera.xResolution()) + "]";
    std::string const width = "[1, " + std::to_string(camera.xResolution()) + "]";
    struct Case {
        char const* what;
        std::string line;
        // Empty for a line that is taken.
        std::string refusal;
    };
    Case const cases[] = {
        {"negative width", "x: 812, y: 240, w: -64, t: 3", "w -64 not within " + width},
        {"no width", "x: 812, y: 240, w: 0, t: 3", "w 0 not within " + width},
        {"wider than the sensor", "x: 812, y: 240, w: 6000, t: 3", "w 6000 not within " + width},
        {"left of the sensor", "x: -1, y: 240, w: 64, t: 3", "x -1 not within " + sensor},
        {"x at the end of an int", "x: 2147483647, y: 240, w: 64, t: 3", "x 2147483647 not within " + sensor},
        {"x past an int", "x: 99999999999, y: 240, w: 64, t: 3", "x 99999999999 not within " + sensor},
        {"x past a long", "x: 99999999999999999999, y: 240, w: 64, t: 3",
         "x 99999999999999999999 not within " + sensor},
        {"below the sensor", "x: 812, y: " + std::to_string(camera.yResolution() + 1) + ", w: 64, t: 3",
         "y " + std::to_string(camera.yResolution() + 1) + " not within [0, " + std::to_string(camera.yResolution()) +
             "]"},
        {"negative age", "x: 812, y: 240, w: 64, t: -2147483648", "t -2147483648 not within [0, 15]"},
        {"age past the upkeep", "x: 812, y: 240, w: 64, t: 16", "t 16 not within [0, 15]"},
        {"oldest age", "x: 812, y: 240, w: 64, t: 15", ""},
        {"a corner of the sensor with the widest face",
         "x: " + std::to_string(camera.xResolution()) + ", y: 0, w: " + std::to_string(camera.xResolution()) + ", t: 0",
         ""},
    };
    for (Case const& c : cases) {
        root.write(file, c.line + "\nx: 100, y: 200, w: 50, t: 1\n");
        evlog::Capture log;
        std::list<Portrait> const loaded = PortraitDetector::loadFromFile();
        ASSERT_FALSE(loaded.empty()) << c.what;
        EXPECT_EQ(loaded.back().position.x, 100) << c.what;
        if (c.refusal.empty()) {
            EXPECT_EQ(loaded.size(), 2u) << c.what;
            EXPECT_EQ(log.text(), "") << c.what;
        } else {
            EXPECT_EQ(loaded.size(), 1u) << c.what;
            EXPECT_EQ(log.text(), std::string("PortraitDetector: Skipped line 1 of ") + file + ": " + c.refusal + "\n")
                << c.what;
        }
    }
}

// A FIFO or a link to a device in the file's place gives no portraits and
// never holds the start.
TEST_F(PortraitDetectorTest, SpecialFileInPlaceOfTheFileGivesNoPortraitsWithoutHanging)
{
    for (std::string const target : {"fifo", "/dev/zero"}) {
        std::remove(root.path(file).c_str());
        if (target == "fifo") {
            testsupport::make_fifo(root, file);
        } else {
            testsupport::make_symlink(root, file, target);
        }
        auto const run =
            testsupport::result_unless_stuck([] { return PortraitDetector::loadFromFile().empty() ? 0 : 1; });
        ASSERT_TRUE(run.has_value()) << target << ": loading did not return";
        EXPECT_EQ(run->exit_status, 0) << target;
    }
}

TEST_F(PortraitDetectorTest, SavingReplacesTheFileWholeAndAMissingDirectorySkipsIt)
{
    PortraitDetector none(camera, {Portrait({812, 240, 64}, -1, 3)}, nullptr);
    none.defaultSaveToFile();
    EXPECT_FALSE(root.exists(file));
    root.mkdir("/config/sysconfig");
    root.write(file, "old content that is much longer than the new one\n");
    none.defaultSaveToFile();
    EXPECT_EQ(root.read(file), "x: 812, y: 240, w: 64, t: 3\n");
}

TEST_F(PortraitDetectorTest, AStillFaceBecomesAPortraitAfterTenMinutes)
{
    PortraitDetector d = detector();
    BitGrid const still;
    int tick = 0;
    for (; tick <= 6000; tick += 10) {
        d.processDetections({faceOnPixels(7, 800 + (tick / 10) % 3, 300, 60)}, still, tick);
        if (tick < 6000) {
            ASSERT_TRUE(d.portraits().empty()) << tick;
        }
    }
    ASSERT_EQ(d.portraits().size(), 1u);
    EXPECT_EQ(d.portraits().front().faceId, 7);
    // Another track at the same place is a portrait from its first sight.
    std::vector<Person> people = {Person(StandardCoordinate(0, 0, 2), 0.9f)};
    people[0].setFaceDetected(8, 900, tick);
    std::vector<ObjectDetectionGlobal> batch = {faceOnPixels(8, 801, 301, 60), faceOnPixels(9, 200, 300, 60)};
    RemovePortraits rule(d);
    rule.onFaceDetect(batch, tick, people);
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0].getDetection().getId(), 9);
    EXPECT_EQ(people[0].getConfidence(), 0.0f);
    d.setPortraitDetectorMode(PortraitDetectionOff);
    EXPECT_FALSE(d.isPortrait(faceOnPixels(8, 801, 301, 60).getDetection()));
}

TEST_F(PortraitDetectorTest, AWanderingFaceIsLiveAndDropsItsStoredPortrait)
{
    PortraitDetector d = detector({Portrait({800, 300, 60}, -1, 0)});
    BitGrid const still;
    d.processDetections({faceOnPixels(3, 800, 300, 60)}, still, 1);
    d.processDetections({faceOnPixels(3, 800, 300, 60)}, still, 2);
    EXPECT_TRUE(d.isPortrait(faceOnPixels(3, 800, 300, 60).getDetection()));
    d.processDetections({faceOnPixels(3, 1000, 300, 60)}, still, 3);
    EXPECT_FALSE(d.isPortrait(faceOnPixels(3, 1000, 300, 60).getDetection()));
}

TEST_F(PortraitDetectorTest, AgesAreKeptOnceAMinuteAndTheFileWrittenOnlyOnAChange)
{
    PortraitDetector d = detector({Portrait({800, 300, 60}, -1, 14)});
    RemovePortraits rule(d);
    std::vector<Person> people;
    rule.onTick(0, people);
    EXPECT_EQ(saves, 0);
    rule.onTick(600, people);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(d.portraits().front().age, 15);
    rule.onTick(1200, people);
    EXPECT_TRUE(d.portraits().empty()) << "aged out at 16 minutes";
    EXPECT_EQ(saves, 2);
    rule.onTick(1800, people);
    EXPECT_EQ(saves, 2);
}

} // namespace
} // namespace director::detail
