/*
 * Tests the store of preset framings: which preset a person falls into, what is kept of an added
 * framing, and how close-up presets are read from a file. People and framings are given in room
 * coordinates and the holder is asked about them directly; the file tests write a presets file
 * into a temporary root and then call the load. Loading replaces the close-up presets and leaves
 * the whiteboard ones alone, which is why the file tests can load repeatedly into one holder.
 */
#include "director/PresetHolder.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../tracking/tests/TrackingTestSupport.h"
#include "director/Person.h"
#include "director/ProductProfiles.h"
#include "testsupport/special_files.h"
#include "testsupport/sysroot_fixture.h"

namespace director::testing {
namespace {

using detail::Person;
using detail::PresetHolder;

constexpr char const* presetsFile = "/config/sysconfig/closeup_presets";

Person personAt(float azimuth, float elevation, float distance)
{
    return Person(StandardCoordinate(azimuth, elevation, distance), 0.9f);
}

// A framing on the wide camera around the room point.
Framing framingAt(float azimuth, float elevation, float distance, float hfov, FramingType type)
{
    // The room point has to be converted because a Framing's centre is relative to its camera.
    CameraTraits const& wide = korvaneConfig().getCameraById('W');
    return Framing(StandardCoordinate(azimuth, elevation, distance).toCameraCoordinate(wide), hfov, wide, type, 0.0f);
}

class PresetHolderTest : public ::testing::Test {
protected:
    // Lens letters in preset order, which lets a file test see at a glance which lines were taken
    // and in which order.
    std::vector<char> lenses() const
    {
        std::vector<char> ids;
        for (auto const& p : holder.presets()) {
            ids.push_back(p->getFraming().getCameraId());
        }
        return ids;
    }

    // The holder is constructed with the logger, so the logger has to stay declared first; it is
    // then also destroyed last.
    RecordingLogger logger;
    PresetHolder holder{logger};
};

TEST_F(PresetHolderTest, EmptyHolderHasNoPresetForAnybody)
{
    Person const p = personAt(0, 0, 2);
    EXPECT_FALSE(holder.isInsidePreset(p));
    EXPECT_FALSE(holder.getPreset(p).isValid());
}

TEST_F(PresetHolderTest, FirstAddedPresetWinsWhereZonesOverlap)
{
    holder.add(framingAt(0, 0, 2, 30, CloseupPreset));
    holder.add(framingAt(0, 0, 2, 20, CloseupPreset));
    // The person stands at 5 m although the presets were made for 2 m: distance does not matter
    // for a close-up preset. The wider one wins because it was added first, not because of its
    // size.
    Framing const f = holder.getPreset(personAt(0, 0, 5));
    ASSERT_TRUE(f.isValid());
    EXPECT_NEAR(f.getHorizontalFieldOfView(), 30.0f, 1e-4f);
    EXPECT_EQ(f.getFramingType(), CloseupPreset);
    EXPECT_FALSE(holder.isInsidePreset(personAt(50, 0, 2)));
}

TEST_F(PresetHolderTest, PresetKeepsOnlyCentreFieldOfViewAndCamera)
{
    Framing given = framingAt(5, 0, 3, 25, CloseupPreset);
    given.setSubjectIds({4, 7});
    given.setDecisionData("crop", "x");
    holder.add(given);
    // Subjects and decision data belong to the moment the framing was made and must not come back
    // when the preset is used later.
    Framing const stored = holder.presets().front()->getFraming();
    EXPECT_TRUE(stored.getSubjectIds().empty());
    EXPECT_TRUE(stored.getDecisionData().empty());
    EXPECT_EQ(stored.getRollAngle(), 0.0f);
    ASSERT_EQ(logger.lines.size(), 1u);
    // rfind with position 0 tests for a prefix. The digits of the position are left out, and the
    // second check picks up the text after them.
    EXPECT_EQ(logger.lines[0].rfind("I:PresetHolder: Added preset: pos:(", 0), 0u);
    EXPECT_NE(logger.lines[0].find("hfov: 25.00, lens: W, type: CloseupPreset"), std::string::npos);
}

TEST_F(PresetHolderTest, InvalidFramingIsDroppedSilently)
{
    // A field of view of 0 makes the framing invalid, the same as UNDEFINED. Both are dropped
    // without a log line, unlike a bad line in the presets file.
    holder.add(framingAt(0, 0, 2, 0, CloseupPreset));
    holder.add(Framing::UNDEFINED());
    EXPECT_TRUE(holder.presets().empty());
    EXPECT_TRUE(logger.lines.empty());
}

TEST_F(PresetHolderTest, WhiteboardTakesPeopleInItsUpperHalfNearTheBoard)
{
    // Built in camera coordinates, so that the board lies exactly 3.0 m away.
    CameraTraits const& wide = korvaneConfig().getCameraById('W');
    holder.add(Framing(CameraCoordinate(0, 0, 3.0f), 40, wide, WhiteboardPreset, 0.0f));
    ASSERT_EQ(holder.presets().front()->getType(), WhiteboardPreset);
    struct Case {
        float elevation;
        float distance;
        bool inside;
    } const cases[] = {
        {3.0f, 1.5f, true},   // exactly 1.5 m in front of the board
        {3.0f, 1.4f, false},  // too far in front
        {3.0f, 6.0f, true},   // behind counts too
        {-9.0f, 3.0f, false}, // lower half
    };
    // With the board at 3.0 m, a person at 1.5 m is 1.5 m in front and still counts, while 1.4 m
    // makes it 1.6 m and does not. There is no such limit behind the board.
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.elevation << " " << c.distance);
        EXPECT_EQ(holder.isInsidePreset(personAt(0, c.elevation, c.distance)), c.inside);
    }
    // Ordered comparisons with NaN are false, so a check that merely rejects people too far in
    // front would let this one in.
    EXPECT_FALSE(holder.isInsidePreset(personAt(0, 3.0f, std::numeric_limits<float>::quiet_NaN())));
}

TEST_F(PresetHolderTest, ClearGoesByTypeAndKeepsOrder)
{
    holder.add(framingAt(-10, 0, 2, 20, CloseupPreset));
    holder.add(framingAt(0, 0, 2, 20, WhiteboardPreset));
    holder.add(framingAt(10, 0, 2, 20, CloseupPreset));
    holder.clear(WhiteboardPreset);
    ASSERT_EQ(holder.presets().size(), 2u);
    // The azimuths were added as -10 and 10, so the smaller one must still come first after the
    // preset between them is gone.
    EXPECT_LT(holder.presets()[0]->getFraming().getAzimuth(), holder.presets()[1]->getFraming().getAzimuth());
    holder.clear(CloseupPreset);
    EXPECT_TRUE(holder.presets().empty());
}

// The root is created after the holder of the base class and goes away before it, so a test has to
// load while the root exists.
class PresetFileTest : public PresetHolderTest {
protected:
    testsupport::TempSysroot root;
};

TEST_F(PresetFileTest, ReadsValidLinesInOrderAndSkipsBadOnes)
{
    root.write(presetsFile, "pan: 12.5, tilt: -3, dist: 2.4, hfov: 20, lens: R\n"
                            "pan: 1, tilt: 0, dist: 2, hfov: 20\n"
                            "garbage\n"
                            "pan: 0,tilt:0,dist:3,hfov:25,lens:C\n"
                            "pan: 0, tilt: 0, dist: 3, hfov: 25, lens: X\n"
                            "pan: inf, tilt: 0, dist: 3, hfov: 25, lens: C\n"
                            "pan: 0, tilt: nan, dist: 3, hfov: 25, lens: C\n"
                            "pan: 0, tilt: 0, dist: 3, hfov: inf, lens: C\n"
                            "pan: 0, tilt: 0, dist: 0, hfov: 25, lens: C\n"
                            "pan: 0, tilt: 0, dist: -2, hfov: 25, lens: C\n"
                            "pan: 0, tilt: 0, dist: 3, hfov: 0, lens: L\n"
                            "pan: -12, tilt: 0, dist: 3, hfov: 25, lens: L");
    holder.loadCloseupPresetsFromFile();
    EXPECT_EQ(lenses(), (std::vector<char>{'R', 'C', 'L'}));

    std::vector<std::string> skipped;
    for (std::string const& line : logger.lines) {
        // Each preset taken is logged with "I:", so the errors have to be picked out by their
        // prefix.
        if (line.rfind("E:", 0) == 0) {
            skipped.push_back(line);
        }
    }
    auto skip = [](int line, std::string const& reason) {
        return "E:PresetHolder: Skipped line " + std::to_string(line) + " of " + std::string(presetsFile) + ": " +
               reason;
    };
    EXPECT_EQ(skipped, (std::vector<std::string>{skip(5, "unknown lens"), skip(6, "value not finite"),
                                                 skip(7, "value not finite"), skip(8, "value not finite"),
                                                 skip(9, "distance not above 0"), skip(10, "distance not above 0"),
                                                 skip(11, "hfov 0 not within [1, 170]")}));
}

// A direction or a field of view no camera can frame, or a distance deeper
// than any room, is refused with a line naming the file; the next line still
// becomes a preset.
TEST_F(PresetFileTest, AValueOutsideItsRangeRefusesItsLine)
{
    struct Case {
        char const* what;
        char const* line;
        // Empty for a line that is taken.
        std::string refusal;
    };
    // The limits themselves are allowed: 1 and 170 for the field of view, -90 and 90 for pan and
    // tilt, and 100 for the distance. 0.5 and 100.5 lie just outside them.
    Case const cases[] = {
        {"no field of view", "pan: 0, tilt: 0, dist: 3, hfov: 0, lens: C", "hfov 0 not within [1, 170]"},
        {"negative field of view", "pan: 0, tilt: 0, dist: 3, hfov: -20, lens: C", "hfov -20 not within [1, 170]"},
        {"field of view past a half sphere", "pan: 0, tilt: 0, dist: 3, hfov: 1000, lens: C",
         "hfov 1000 not within [1, 170]"},
        {"field of view under a degree", "pan: 0, tilt: 0, dist: 3, hfov: 0.5, lens: C",
         "hfov 0.5 not within [1, 170]"},
        {"pan behind the camera", "pan: 120, tilt: 0, dist: 3, hfov: 25, lens: C", "pan 120 not within [-90, 90]"},
        {"tilt past straight down", "pan: 0, tilt: -91, dist: 3, hfov: 25, lens: C", "tilt -91 not within [-90, 90]"},
        {"narrowest field of view", "pan: 0, tilt: 0, dist: 3, hfov: 1, lens: C", ""},
        {"widest field of view", "pan: 0, tilt: 0, dist: 3, hfov: 170, lens: W", ""},
        {"pan and tilt at their ends", "pan: -90, tilt: 90, dist: 3, hfov: 25, lens: W", ""},
        {"distance no room has", "pan: 0, tilt: 0, dist: 1e30, hfov: 25, lens: C", "distance 1e+30 above 100"},
        {"distance just past the deepest room", "pan: 0, tilt: 0, dist: 100.5, hfov: 25, lens: C",
         "distance 100.5 above 100"},
        {"the deepest room", "pan: 0, tilt: 0, dist: 100, hfov: 25, lens: C", ""},
    };
    for (Case const& c : cases) {
        // Cleared so that the errors collected below come from this case. The holder needs no
        // clearing, since each load replaces the close-ups of the one before.
        logger.lines.clear();
        root.write(presetsFile, std::string(c.line) + "\npan: 5, tilt: 0, dist: 2, hfov: 30, lens: R\n");
        holder.loadCloseupPresetsFromFile();
        std::vector<std::string> errors;
        for (std::string const& line : logger.lines) {
            if (line.rfind("E:", 0) == 0) {
                errors.push_back(line);
            }
        }
        if (c.refusal.empty()) {
            // The tested line and the good line after it. A refused line leaves just the R preset
            // of the second one.
            EXPECT_EQ(lenses().size(), 2u) << c.what;
            EXPECT_EQ(errors, std::vector<std::string>{}) << c.what;
        } else {
            EXPECT_EQ(lenses(), std::vector<char>{'R'}) << c.what;
            EXPECT_EQ(errors, std::vector<std::string>{"E:PresetHolder: Skipped line 1 of " + std::string(presetsFile) +
                                                       ": " + c.refusal})
                << c.what;
        }
    }
}

TEST_F(PresetFileTest, ReloadReplacesCloseupsAndKeepsWhiteboard)
{
    root.write(presetsFile, "pan: 0, tilt: 0, dist: 3, hfov: 25, lens: C\n");
    holder.add(framingAt(0, 0, 3, 40, WhiteboardPreset));
    holder.loadCloseupPresetsFromFile();
    // The second load must not double the close-up, so two presets are expected and not three. The
    // whiteboard preset stays in front because it was never removed.
    holder.loadCloseupPresetsFromFile();
    ASSERT_EQ(holder.presets().size(), 2u);
    EXPECT_EQ(holder.presets()[0]->getType(), WhiteboardPreset);
    EXPECT_EQ(holder.presets()[1]->getType(), CloseupPreset);
}

TEST_F(PresetFileTest, MissingFileOrDirectoryLeavesNoCloseups)
{
    holder.add(framingAt(0, 0, 3, 25, CloseupPreset));
    // The old close-up goes even though there is no file to replace it.
    holder.loadCloseupPresetsFromFile();
    EXPECT_TRUE(holder.presets().empty());

    // Writing a neighbouring file creates the directory, so this time just the presets file itself
    // is missing.
    root.write("/config/sysconfig/other", "");
    holder.add(framingAt(0, 0, 3, 25, CloseupPreset));
    holder.loadCloseupPresetsFromFile();
    EXPECT_TRUE(holder.presets().empty());
}

// A FIFO or a link to a device in the file's place leaves no closeups and
// never holds the start.
TEST_F(PresetFileTest, SpecialFileInPlaceOfTheFileLeavesNoCloseupsWithoutHanging)
{
    // Opening a FIFO for reading normally blocks until somebody writes, and /dev/zero never comes
    // to an end, so a plain open and read would hang on either.
    for (std::string const target : {"fifo", "/dev/zero"}) {
        // Frees the path for the second pass, where the FIFO of the first would be in the way of
        // the link. In the first pass there is nothing to remove, and the failure is ignored.
        std::remove(root.path(presetsFile).c_str());
        if (target == "fifo") {
            testsupport::make_fifo(root, presetsFile);
        } else {
            testsupport::make_symlink(root, presetsFile, target);
        }
        auto const run = testsupport::result_unless_stuck([this] {
            // Added in each pass so that there is a close-up to lose; an empty holder would pass
            // without showing that the load cleared it.
            holder.add(framingAt(0, 0, 3, 25, CloseupPreset));
            holder.loadCloseupPresetsFromFile();
            return holder.presets().empty() ? 0 : 1;
        });
        // No value means that the load got stuck. This has to be fatal, because the next line
        // dereferences the result.
        ASSERT_TRUE(run.has_value()) << target << ": loading did not return";
        EXPECT_EQ(run->exit_status, 0) << target;
    }
}

} // namespace
} // namespace director::testing
