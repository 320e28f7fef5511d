/*
 * Tests how the director's cameras are calibrated at run time and how that calibration survives a
 * restart. A change names a camera and a quantity; it is checked against a range, rebuilds that
 * camera and rewrites the whole file, while loading replays the file's lines through the same
 * checks without writing. The tests watch three things together: the parameters in memory, the
 * file in a temporary sysroot and the captured log. Configurations are often compared with a fresh
 * one made without a path, which stands for the untouched profile.
 */
#include "director/Config.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "TestCameras.h"
#include "eventlog/capture.h"
#include "eventlog/eventlog.h"
#include "testsupport/special_files.h"
#include "testsupport/sysroot_fixture.h"

namespace director {
namespace {

constexpr char fileName[] = "/config/sysconfig/director";
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float lowest = std::numeric_limits<float>::lowest();
constexpr float largest = std::numeric_limits<float>::max();
// Greater than zero, so a check for a positive number alone would let it through.
constexpr float tiniest = std::numeric_limits<float>::denorm_min();

// The order matters to the tests: the first camera is the primary one, and the saved file lists
// four lines per camera in this order. The centre and left cameras start from the right one's
// builder and replace only what differs, so the left keeps the right's elevation.
std::vector<CameraTraits::Builder> fourCameras()
{
    return {
        fixtures::wideBuilder(),
        fixtures::teleBuilder(),
        fixtures::teleBuilder().id('C').azimuth(0.0f).elevation(1.0f).roll(0.0f),
        fixtures::teleBuilder().id('L').azimuth(22.5f).roll(2.85f),
    };
}

// Builds the profile's configuration without loading anything, so a test has to call
// loadFromFile() itself to see what a file holds.
Config makeConfig(std::string const& path = fileName)
{
    return Config(KorvaneSystem, fourCameras(), path, nullptr);
}

std::vector<std::string> linesOf(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Lists every entry except the two directory links, hidden ones included, so that a temporary file
// left behind by a save shows up. A directory that cannot be opened gives an empty list.
std::vector<std::string> filesIn(std::string const& dir)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        return names;
    }
    while (dirent* e = ::readdir(d)) {
        std::string const name = e->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(d);
    return names;
}

class ConfigFile : public testing::Test {
protected:
    // Saving does not create the directory, so it has to be there before a change can reach the
    // file.
    void SetUp() override { root.mkdir("/config/sysconfig"); }

    // Both are new for each test, so neither files nor messages carry over from one to the next.
    testsupport::TempSysroot root;
    evlog::Capture log;
};

TEST(Config, Cameras)
{
    Config const config = makeConfig("");
    EXPECT_EQ(config.getCameraCount(), 4u);
    EXPECT_EQ(config.getSystemType(), KorvaneSystem);
    EXPECT_EQ(config.getPrimaryCamera().cameraId(), 'W');
    EXPECT_EQ(config.getCameraByIndex(3).cameraId(), 'L');
    EXPECT_EQ(config.getCameraById('C').fixedElevation(), 1.0f);
    EXPECT_EQ(config.getVipCheck(), nullptr);
    EXPECT_EQ(linesOf(config.getParameters())[0],
              "W: az: 0.00, el: -5.00, ro: 0.00, focal-length: 0.00444, max-zoom: 2.000");
    EXPECT_EQ(linesOf(config.getParameters()).size(), 4u);

    std::vector<CameraTraits::Builder> six(6, fixtures::pinholeBuilder());
    // Cameras beyond the fourth are dropped without an error.
    EXPECT_EQ(Config(TollekSystem, six, "", nullptr).getCameraCount(), 4u);
    EXPECT_EQ(Config(TollekSystem, {}, "", nullptr).getParameters(), "");
}

TEST(ConfigDeathTest, CamerasThatAreNotThere)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    Config const config = makeConfig("");
    EXPECT_DEATH(config.getCameraByIndex(4), "cameraIndex < cameraCount");
    // An unknown id ends in an unconditional assertion, hence the bare "false".
    EXPECT_DEATH(config.getCameraById('X'), "false");
    Config const none(TollekSystem, {}, "", nullptr);
    EXPECT_DEATH(none.getPrimaryCamera(), "cameraIndex < cameraCount");
}

TEST_F(ConfigFile, AcceptedChangeRewritesTheFile)
{
    Config config = makeConfig();
    EXPECT_TRUE(config.setParameter("R-azimuth", -21.5f));
    EXPECT_EQ(config.getCameraById('R').fixedAzimuth(), -21.5f);
    std::vector<std::string> const lines = linesOf(root.read(fileName));
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0], "W-azimuth 0.000000");
    EXPECT_EQ(lines[1], "W-elevation -5.000000");
    EXPECT_EQ(lines[3], "W-focal-length 0.004440");
    EXPECT_EQ(lines[4], "R-azimuth -21.500000");
    EXPECT_EQ(lines[6], "R-roll -2.850000");
    EXPECT_EQ(lines[8].substr(0, 2), "C-");
    EXPECT_EQ(lines[12].substr(0, 2), "L-");
    // Only the file itself is left in the directory.
    EXPECT_EQ(filesIn(root.path("/config/sysconfig")), std::vector<std::string>{"director"});
}

// A calibration arrives as a whole; one value the cameras refuse must not
// leave the others half applied, in memory or in the file.
TEST_F(ConfigFile, SetOfValuesIsTakenWholeOrNotAtAll)
{
    Config config = makeConfig();
    // An earlier change gives the refused sets something to damage: both the memory and the file
    // differ from the profile from here on.
    ASSERT_TRUE(config.setParameter("C-roll", 1.5f));
    std::string const file = root.read(fileName);
    std::string const parameters = config.getParameters();

    // The bad value comes last, after two good ones, so applying the values one by one would
    // already have changed W and R.
    EXPECT_FALSE(config.setParameters({{"W-azimuth", 2.0f}, {"R-elevation", 3.0f}, {"L-roll", nan}}));
    EXPECT_FALSE(config.setParameters({{"W-azimuth", 2.0f}, {"X-elevation", 3.0f}}));
    // A reset is not accepted as part of a set, even next to a good value.
    EXPECT_FALSE(config.setParameters({{"W-azimuth", 2.0f}, {"reset", 0.0f}}));
    EXPECT_EQ(config.getParameters(), parameters);
    EXPECT_EQ(root.read(fileName), file);

    EXPECT_TRUE(config.setParameters({{"W-azimuth", 2.0f}, {"R-elevation", 3.0f}, {"L-hfov", 40.0f}}));
    EXPECT_EQ(config.getCameraById('W').fixedAzimuth(), 2.0f);
    EXPECT_EQ(config.getCameraById('R').fixedElevation(), 3.0f);
    // The angle is stored as a focal length and computed back, so it returns only approximately.
    EXPECT_NEAR(config.getCameraById('L').fixedHfov(), 40.0f, 1e-3f);
    // A set touches only the cameras it names; the roll from before is still there.
    EXPECT_EQ(config.getCameraById('C').fixedRoll(), 1.5f);
    std::vector<std::string> const lines = linesOf(root.read(fileName));
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0], "W-azimuth 2.000000");
    EXPECT_EQ(lines[5], "R-elevation 3.000000");
}

TEST_F(ConfigFile, KeysChooseTheCameraByTheirBeginning)
{
    struct Case {
        char const* key;
        bool accepted;
        char camera;
    };
    // A camera is named by its capital letter or by its word in lower case, at the very start of
    // the key. A lone small "r" names none, and neither does a letter further in.
    Case const cases[] = {
        {"right-elevation", true, 'R'}, {"R-elevation", true, 'R'},    {"center-elevation", true, 'C'},
        {"left-elevation", true, 'L'},  {"wide-elevation", true, 'W'}, {"xR-elevation", false, 0},
        {"elevation", false, 0},        {"r-elevation", false, 0},
    };
    for (Case const& c : cases) {
        Config config = makeConfig();
        EXPECT_EQ(config.setParameter(c.key, 3.0f), c.accepted) << c.key;
        for (std::size_t i = 0; i < config.getCameraCount(); ++i) {
            CameraTraits const& camera = config.getCameraByIndex(i);
            // No camera in the profile has an elevation of 3, so this value marks exactly the
            // changed one. For refused keys c.camera is 0, which matches no id, so every camera
            // has to be unchanged.
            bool const changed = camera.fixedElevation() == 3.0f;
            EXPECT_EQ(changed, camera.cameraId() == c.camera) << c.key << " " << camera.cameraId();
        }
        EXPECT_EQ(root.exists(fileName), c.accepted) << c.key;
        // The next key has to start without a file, or the check for its existence would see this
        // one's.
        std::remove(root.path(fileName).c_str());
    }
    Config onlyWide(TollekSystem, {fixtures::wideBuilder()}, fileName, nullptr);
    // The key is well formed, but this configuration has no left camera.
    EXPECT_FALSE(onlyWide.setParameter("L-azimuth", 1.0f));
}

TEST_F(ConfigFile, WhatEachKeyChanges)
{
    Config config = makeConfig();
    // A copy, because the camera in the configuration is changed below and a reference would show
    // the new values.
    CameraTraits const before = config.getCameraById('W');
    // A known camera with an unknown quantity is accepted: no parameter changes, yet the file is
    // written.
    EXPECT_TRUE(config.setParameter("W-foo", 1.0f));
    EXPECT_EQ(config.getParameters(), makeConfig("").getParameters());
    EXPECT_TRUE(root.exists(fileName));

    // The key contains both names, and the azimuth wins over the roll.
    EXPECT_TRUE(config.setParameter("W-roll-azimuth", 4.0f));
    EXPECT_EQ(config.getCameraById('W').fixedAzimuth(), 4.0f);
    EXPECT_EQ(config.getCameraById('W').fixedRoll(), 0.0f);

    EXPECT_TRUE(config.setParameter("W-horizontal-offset", 0.5f));
    EXPECT_TRUE(config.setParameter("W-depth-offset", 0.25f));
    Vector3d const offset = config.getCameraById('W').offset();
    EXPECT_EQ(offset.x(), 0.5f);
    // The two offset keys set x and z; y has no part in either and keeps its value.
    EXPECT_EQ(offset.y(), before.offset().y());
    EXPECT_EQ(offset.z(), 0.25f);

    EXPECT_TRUE(config.setParameter("W-hfov", 70.0f));
    EXPECT_NEAR(config.getCameraById('W').fixedHfov(), 70.0f, 1e-3f);
    // The field of view and the focal length set the same stored value, so the later change
    // replaces the earlier one.
    EXPECT_TRUE(config.setParameter("W-focal-length", 0.005f));
    EXPECT_EQ(config.getCameraById('W').focalLengthAtWide(), 0.005f);

    // Kept until restart, but not in the file.
    EXPECT_TRUE(config.setParameter("W-max-zoom", 3.0f));
    EXPECT_EQ(config.getCameraById('W').maxZoom(), 3.0f);
    EXPECT_EQ(root.read(fileName).find("zoom"), std::string::npos);
    EXPECT_EQ(root.read(fileName).find("offset"), std::string::npos);
}

TEST_F(ConfigFile, ResetRestoresTheProfileAndDeletesTheFile)
{
    // Any key that contains "reset" restores all cameras, whatever stands before or after it.
    // "R-reset" also undoes the changes to C and W, and the value is ignored.
    for (char const* key : {"reset", "R-reset", "anything-reset-at-all"}) {
        Config config = makeConfig();
        ASSERT_TRUE(config.setParameter("C-roll", 1.5f));
        ASSERT_TRUE(config.setParameter("W-max-zoom", 3.0f));
        ASSERT_TRUE(root.exists(fileName));
        EXPECT_TRUE(config.setParameter(key, 42.0f)) << key;
        // The parameters include the maximum zoom, so this also covers a change that was not in
        // the file.
        EXPECT_EQ(config.getParameters(), makeConfig("").getParameters()) << key;
        EXPECT_FALSE(root.exists(fileName)) << key;
    }
}

// A value that the camera model cannot compute with is refused before
// anything changes, so it never reaches the file to be replayed at start.
TEST_F(ConfigFile, BadValuesAreRefused)
{
    struct Case {
        char const* key;
        float value;
    };
    std::vector<Case> cases = {
        {"W-focal-length", 0.0f}, {"W-focal-length", -1.0f}, {"W-focal-length", nan}, {"W-max-zoom", 0.0f},
        {"W-max-zoom", 0.5f},     {"W-max-zoom", inf},       {"W-hfov", 0.0f},        {"W-hfov", 180.0f},
        {"W-hfov", 200.0f},       {"W-hfov", -30.0f},        {"W-hfov", nan},         {"W-azimuth", nan},
        {"W-azimuth", 400.0f},    {"W-elevation", 95.0f},    {"W-roll", -inf},        {"W-horizontal-offset", nan},
        {"W-depth-offset", inf},
    };
    // Finite, but beyond what any camera has.
    Case const beyondAnyCamera[] = {
        {"W-focal-length", 1e20f},   {"W-focal-length", 0.5f},       {"W-focal-length", 1e-6f},
        {"W-focal-length", largest}, {"W-focal-length", tiniest},    {"W-hfov", 1e-30f},
        {"W-hfov", 179.99f},         {"W-max-zoom", 1e20f},          {"W-max-zoom", 50.0f},
        {"W-azimuth", 135.0f},       {"W-azimuth", -91.0f},          {"W-elevation", lowest},
        {"W-roll", 181.0f},          {"W-horizontal-offset", 1e20f}, {"W-depth-offset", -2.0f},
    };
    // Both groups run through the same checks. The second holds finite numbers, so testing for NaN
    // and infinity alone would let them pass.
    cases.insert(cases.end(), std::begin(beyondAnyCamera), std::end(beyondAnyCamera));
    for (Case const& c : cases) {
        Config config = makeConfig();
        // Cleared for each case, so the "refused" found below belongs to this value and not to an
        // earlier one.
        log.clear();
        EXPECT_FALSE(config.setParameter(c.key, c.value)) << c.key << " " << c.value;
        EXPECT_EQ(config.getParameters(), makeConfig("").getParameters()) << c.key;
        // The offsets are not part of getParameters(), so the horizontal one is checked on its
        // own.
        EXPECT_EQ(config.getCameraById('W').offset().x(), -0.067f);
        EXPECT_FALSE(root.exists(fileName)) << c.key;
        EXPECT_TRUE(log.contains("refused")) << c.key;
    }
}

TEST_F(ConfigFile, LoadingReplaysTheLinesWithoutWriting)
{
    std::string const content = "C-roll 1.5\nR-azimuth -20\nW-hfov 70\nnonsense\n";
    root.write(fileName, content);
    Config config = makeConfig();
    // The line without a value is logged and skipped; it neither stops the lines around it nor
    // fails the load.
    EXPECT_TRUE(config.loadFromFile());
    EXPECT_EQ(config.getCameraById('C').fixedRoll(), 1.5f);
    EXPECT_EQ(config.getCameraById('R').fixedAzimuth(), -20.0f);
    EXPECT_NEAR(config.getCameraById('W').fixedHfov(), 70.0f, 1e-3f);
    // The replayed changes do not save. Otherwise the first line would replace the file with all
    // 16 values while the rest was still to be applied.
    EXPECT_EQ(root.read(fileName), content);
    EXPECT_TRUE(log.contains("nonsense"));

    // The path is back: later changes are saved.
    EXPECT_TRUE(config.setParameter("L-roll", 1.0f));
    // The first saved change rewrites the file in full, and the line that could not be read is
    // gone.
    EXPECT_EQ(linesOf(root.read(fileName)).size(), 16u);
}

TEST_F(ConfigFile, ResetLineInTheFile)
{
    root.write(fileName, "C-roll 1.5\nreset 0\nL-roll 2\n");
    Config config = makeConfig();
    EXPECT_TRUE(config.loadFromFile());
    // Lines are applied in order: the reset undoes the roll before it, and the roll after it
    // stays.
    EXPECT_EQ(config.getCameraById('C').fixedRoll(), 0.0f);
    EXPECT_EQ(config.getCameraById('L').fixedRoll(), 2.0f);
    // While loading, a reset restores the cameras but does not delete the file being read.
    EXPECT_TRUE(root.exists(fileName));
}

TEST_F(ConfigFile, SavedFileLoadsBack)
{
    Config config = makeConfig();
    ASSERT_TRUE(config.setParameter("R-azimuth", -21.25f));
    ASSERT_TRUE(config.setParameter("L-hfov", 40.0f));
    ASSERT_TRUE(config.setParameter("W-elevation", -7.5f));
    Config restarted = makeConfig();
    EXPECT_TRUE(restarted.loadFromFile());
    for (std::size_t i = 0; i < config.getCameraCount(); ++i) {
        CameraTraits const& a = config.getCameraByIndex(i);
        CameraTraits const& b = restarted.getCameraByIndex(i);
        EXPECT_EQ(a.fixedAzimuth(), b.fixedAzimuth());
        EXPECT_EQ(a.fixedElevation(), b.fixedElevation());
        EXPECT_EQ(a.fixedRoll(), b.fixedRoll());
        // The file holds six decimals, so a focal length near 0.005 can be off by up to 0.0000005.
        // The angles are large enough to come back unchanged.
        EXPECT_NEAR(a.focalLengthAtWide(), b.focalLengthAtWide(), 1e-6f);
    }
}

// The ends of every range are values a camera can have: they are taken,
// saved, and read back at the next start without a refusal.
TEST_F(ConfigFile, EndsOfEveryRangeAreTakenAndLoadBack)
{
    for (char const* kind : {"azimuth", "elevation", "roll", "hfov", "focal-length"}) {
        std::string const key = std::string("R-") + kind;
        // The limits are taken from the configuration itself, so the test follows when a range is
        // changed.
        std::optional<Config::ValueRange> const range = Config::rangeOf(key);
        ASSERT_TRUE(range.has_value()) << key;
        for (float value : {range->low, range->high}) {
            SCOPED_TRACE(fmt::format("{} {}", key, value));
            Config config = makeConfig();
            log.clear();
            // A field of view is taken only where its focal length is one.
            bool const taken = config.setParameter(key, value);
            // Only a field of view may be refused at the end of its own range, when the focal
            // length it would need lies outside that quantity's range.
            EXPECT_TRUE(taken || std::string(kind) == "hfov") << log.text();
            if (!taken) {
                EXPECT_TRUE(log.contains("focal length"));
                continue;
            }
            Config restarted = makeConfig();
            ASSERT_TRUE(restarted.loadFromFile());
            // A value rounded to six decimals must not fall just outside its range, or the next
            // start would drop a setting that was accepted.
            EXPECT_FALSE(log.contains("ignoring")) << log.text();
            CameraTraits const& a = config.getCameraById('R');
            CameraTraits const& b = restarted.getCameraById('R');
            EXPECT_EQ(a.fixedAzimuth(), b.fixedAzimuth());
            EXPECT_EQ(a.fixedElevation(), b.fixedElevation());
            EXPECT_EQ(a.fixedRoll(), b.fixedRoll());
            EXPECT_NEAR(a.focalLengthAtWide(), b.focalLengthAtWide(), 1e-6f);
        }
    }
    // Not saved, but taken.
    for (char const* key : {"R-horizontal-offset", "R-depth-offset", "R-max-zoom"}) {
        std::optional<Config::ValueRange> const range = Config::rangeOf(key);
        ASSERT_TRUE(range.has_value()) << key;
        Config config = makeConfig();
        EXPECT_TRUE(config.setParameter(key, range->low)) << key;
        EXPECT_TRUE(config.setParameter(key, range->high)) << key;
    }
    // A reset takes no value and an unknown quantity has no limits, so neither has a range.
    EXPECT_FALSE(Config::rangeOf("reset").has_value());
    EXPECT_FALSE(Config::rangeOf("W-foo").has_value());
}

TEST_F(ConfigFile, CorruptFileLeavesTheDefaultsAndLogs)
{
    root.write(fileName, "W-focal-length 0\nW-max-zoom 0\nW-hfov nan\nR-azimuth inf\n"
                         "C-focal-length 100000002004087734272.000000\nL-hfov 0.000001\n"
                         "\x01\x02garbage\nR-roll\n" +
                             std::string(300, 'x') + "\n");
    Config config = makeConfig();
    // True means that the file could be read, not that any line was usable; calibratedFromFile()
    // tells the two apart.
    EXPECT_TRUE(config.loadFromFile());
    // Each line is refused on its own, including the binary one, the one without a value and the
    // one of 300 characters, and none leaves a trace in the parameters.
    EXPECT_EQ(config.getParameters(), makeConfig("").getParameters());
    EXPECT_FALSE(config.calibratedFromFile());
    EXPECT_TRUE(log.contains("W-focal-length"));
    EXPECT_TRUE(log.contains("R-azimuth"));
    EXPECT_TRUE(log.contains("R-roll"));
    EXPECT_TRUE(log.contains("C-focal-length"));
    EXPECT_TRUE(log.contains("L-hfov"));

    // One usable line among the refused ones calibrates that much.
    root.write(fileName, "W-hfov nan\nC-roll 1.5\n");
    EXPECT_TRUE(config.loadFromFile());
    // The answer belongs to the latest load: the same object said false after the first file.
    EXPECT_TRUE(config.calibratedFromFile());
    EXPECT_EQ(config.getCameraById('C').fixedRoll(), 1.5f);
}

TEST_F(ConfigFile, NoFileOrNoPath)
{
    Config config = makeConfig();
    EXPECT_FALSE(config.loadFromFile());
    EXPECT_FALSE(config.calibratedFromFile());
    Config noPath = makeConfig("");
    // A file at the usual place must not be found by the configuration that was given no path.
    root.write(fileName, "W-roll 1\n");
    EXPECT_FALSE(noPath.loadFromFile());
    EXPECT_TRUE(noPath.setParameter("W-roll", 2.0f));
    // Changes and resets work in memory, and the file that happens to lie there is neither
    // rewritten nor deleted.
    EXPECT_TRUE(noPath.setParameter("reset", 0.0f));
    EXPECT_EQ(root.read(fileName), "W-roll 1\n");
}

// Whoever may write the camera's storage can put anything at the file's
// name; the camera must start with its defaults, not hang before the codec
// link listens.
TEST_F(ConfigFile, SpecialFileInPlaceOfTheFileIsRefusedWithoutHanging)
{
    struct Case {
        char const* kind;
        std::function<void(testsupport::TempSysroot const&)> make;
        char const* logged;
    };
    std::string calibrationLines;
    // Each line is a valid change of 11 characters, and the loop stops at 5958 lines or 65538
    // bytes, just over 64 KiB. Only the size can be the reason for the refusal.
    while (calibrationLines.size() <= 64 * 1024) {
        calibrationLines += "C-roll 1.5\n";
    }
    // Opening a FIFO for reading waits for a writer, and /dev/zero has neither an end nor a line
    // break, so a plain read loop could hang on either.
    Case const cases[] = {
        {"FIFO", [](auto& r) { testsupport::make_fifo(r, fileName); }, "not a regular file"},
        {"link to /dev/zero", [](auto& r) { testsupport::make_symlink(r, fileName, "/dev/zero"); },
         "not a regular file"},
        {"directory", [](auto& r) { r.mkdir(fileName); }, "not a regular file"},
        {"oversized file", [&](auto& r) { r.write(fileName, calibrationLines); }, "larger than"},
    };
    for (Case const& c : cases) {
        // Each kind gets its own sysroot, since they all sit at the same path and would be in each
        // other's way.
        testsupport::TempSysroot caseRoot;
        c.make(caseRoot);
        // The load runs under a guard against hanging, which hands back an exit status and the
        // output. The log is therefore printed, so that it can be searched afterwards, and the
        // status says whether the defaults survived.
        auto const run = testsupport::result_unless_stuck([&] {
            Config config = makeConfig();
            bool const loaded = config.loadFromFile();
            bool const defaults = config.getParameters() == makeConfig("").getParameters();
            std::printf("%s", log.text().c_str());
            return !loaded && defaults ? 0 : 1;
        });
        // No result means the load did not finish, which is reported as a failure instead of
        // blocking the whole test run.
        ASSERT_TRUE(run.has_value()) << c.kind << ": loading did not return";
        EXPECT_EQ(run->exit_status, 0) << c.kind;
        EXPECT_NE(run->out.find(std::string("Refusing /config/sysconfig/director: ") + c.logged), std::string::npos)
            << c.kind << ": " << run->out;
    }

    // The usual link to a regular file still loads.
    testsupport::TempSysroot linked;
    linked.write("/config/sysconfig/director.real", "C-roll 1.5\n");
    // The relative target is resolved beside the link, inside the temporary sysroot.
    testsupport::make_symlink(linked, fileName, "director.real");
    Config config = makeConfig();
    EXPECT_TRUE(config.loadFromFile());
    EXPECT_EQ(config.getCameraById('C').fixedRoll(), 1.5f);
}

// A write that fails half way leaves the old file as it was.
TEST_F(ConfigFile, FailedWriteKeepsTheOldFile)
{
    Config config = makeConfig();
    ASSERT_TRUE(config.setParameter("W-roll", 1.0f));
    // This is the file that has to survive; with its 16 lines it is far longer than the limit set
    // below.
    std::string const saved = root.read(fileName);

    struct sigaction ignore {};
    struct sigaction previous {};
    // By default SIGXFSZ ends the process when a file grows beyond the limit. Ignored, the write
    // fails with an error that the code can handle.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // The first two lines already need 41 bytes, so the write breaks off early. Only the soft
    // limit is lowered, because an unprivileged process may not raise the hard one again.
    small.rlim_cur = 40;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The result is kept and checked later, so that the limit and the signal are restored before
    // anything else in the process writes a file.
    bool const accepted = config.setParameter("W-roll", 2.0f);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    // The camera has the new value; only the file could not follow.
    EXPECT_TRUE(accepted);
    EXPECT_EQ(config.getCameraById('W').fixedRoll(), 2.0f);
    EXPECT_TRUE(log.contains("Could not write /config/sysconfig/director"));
    EXPECT_EQ(root.read(fileName), saved);
    // The half-written file is removed as well; only the old one remains.
    EXPECT_EQ(filesIn(root.path("/config/sysconfig")), std::vector<std::string>{"director"});
}

TEST_F(ConfigFile, MissingDirectoryIsReported)
{
    Config config = makeConfig("/config/missing/director");
    // Accepted, because the change itself is good; the failed save shows only in the log, as with
    // the write that broke off.
    EXPECT_TRUE(config.setParameter("W-roll", 1.0f));
    EXPECT_TRUE(log.contains("/config/missing/director"));
    EXPECT_EQ(config.getCameraById('W').fixedRoll(), 1.0f);
}

TEST(Config, ViewLimitsAreCarriedToTheOtherCameras)
{
    Config config = makeConfig("");
    SensorArea const area({-0.5f, -0.2f}, {0.5f, 0.3f});
    config.setViewLimits(area);
    // The primary camera gets the area as given; the others get it converted to their own sensor
    // coordinates.
    EXPECT_EQ(config.getPrimaryCamera().viewLimits(), area);
    SensorArea const centre = config.getCameraById('C').viewLimits();
    ASSERT_TRUE(centre.isValid());
    // The centre tele camera looks the same way: the limits grow by the zoom
    // ratio of the two cameras and stay around the middle.
    EXPECT_GT(centre.width(), area.width());
    EXPECT_LT(centre.left(), 0.0f);
    EXPECT_GT(centre.right(), 0.0f);

    // Not clamped: the wide camera's whole picture reaches beyond a tele's.
    config.setViewLimits(SensorArea({-1.0f, -0.5f}, {1.0f, 0.5f}));
    SensorArea const right = config.getCameraById('R').viewLimits();
    // A camera's own picture ends at -1, so this edge lies outside what the right camera can see
    // and is still kept.
    EXPECT_LT(right.left(), -1.0f);

    // Rebuilding a camera forgets them.
    ASSERT_TRUE(config.setParameter("R-roll", 0.0f));
    EXPECT_FALSE(config.getCameraById('R').viewLimits().isValid());
    // Only the camera that was rebuilt loses its limits, so they have to be set again after a
    // calibration change.
    EXPECT_TRUE(config.getCameraById('L').viewLimits().isValid());
}

} // namespace
} // namespace director
