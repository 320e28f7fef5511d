/*
 * Feeds KorvaneDiagnostics detections, regions, crops and audio estimates, draws it into an
 * overlay layer, and checks both the shapes in that layer and the pixels in the simulated
 * framebuffer. A test uses the setters, picks a mode, calls draw() and only then looks, because
 * each draw replaces what the last one left. Time comes from a simulated clock that the tests
 * advance by hand, and counters from a scripted director attached where a test needs one. Expected
 * positions go through the director library's own projection, so the tests pin the drawing
 * relative to it and not the projection itself. The last test continues to the saved PNG and
 * compares every pixel with scene and overlay blended.
 */
#include "camcore/KorvaneDiagnostics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "aaatest/stats_board_test.h"
#include "board/picture.h"
#include "camcore/ScreenBufferOverlay.h"
#include "director/EventClockScheduler.h"
#include "director/NullDirector.h"
#include "director/ProductProfiles.h"
#include "director/SimulatedEventClock.h"
#include "fpga/fpga.h"
#include "ipp/ipp.h"
#include "scene/scene.h"
#include "testsupport/progrun.h"
#include "testsupport/temp_dir.h"

namespace {

using director::StandardCoordinate;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
// Colour words as the framebuffer holds them, opaque because alpha is 255. A pixel of 0 is what
// the tests expect where nothing was drawn.
constexpr unsigned BLACK = overlay::rgb(0, 0, 0, 255);
constexpr unsigned WHITE = overlay::rgb(255, 255, 255, 255);
constexpr unsigned CYAN = overlay::rgb(0, 255, 255, 255);
constexpr unsigned RED = overlay::rgb(255, 0, 0, 255);
constexpr unsigned YELLOW = overlay::rgb(255, 255, 0, 255);
constexpr unsigned GREEN = overlay::rgb(0, 255, 0, 255);
constexpr unsigned GREY = overlay::rgb(150, 150, 150, 255);

// A director that reports what the test sets and takes face 7 for a
// picture on the wall.
class ScriptedDirector : public director::detail::NullDirector {
public:
    // Returns a copy, so a test edits the counters in metrics directly and the next call picks
    // them up.
    director::Metrics get_metrics() const override { return metrics; }
    bool is_portrait(director::ObjectDetectionGlobal const& detection) const override
    {
        return detection.getDetection().getId() == 7;
    }
    director::Metrics metrics;
};

// The pixel centre is {960, 540} whatever the direction. Expected squares are worked out from
// azimuth and elevation in corner(), so a drawing that used the pixel centre would put all faces
// on one spot and fail.
director::ObjectDetectionGlobal face(float azimuth, float elevation, float distance, unsigned width, unsigned score,
                                     int id, director::ObjectDetection::Type type = director::ObjectDetection::Face)
{
    return director::ObjectDetectionGlobal(StandardCoordinate(azimuth, elevation, distance), 2.0f,
                                           director::ObjectDetection(type, id, {960, 540}, width, score, 0), 'W');
}

director::RegionOfInterest person(float azimuth, float elevation, bool speaking, bool visible, std::string label,
                                  director::FaceRecognitionStatus status = director::NotRequested, int faceId = -1)
{
    // The box is 6 wide and 12 high, reaching 4 above the given elevation and 8 below it.
    // person(15, 2, ...) therefore spans azimuth 12 to 18 and elevation -6 to 6, which puts its
    // centre at (15, 0).
    return director::RegionOfInterest(StandardCoordinate(azimuth + 3, elevation + 4, 2.0f),
                                      StandardCoordinate(azimuth - 3, elevation - 8, 2.0f), speaking, visible, false,
                                      label, "", 1, 0, status, faceId);
}

// The diagnostics drawn through the application's overlay into the
// simulated framebuffer; the sensors run for the saved picture.
class DiagnosticsTest : public aaatest::StatsBoardTest {
protected:
    DiagnosticsTest() : scheduler(clock), layer(screen.createLayer()), diagnostics(layer, scheduler, config) {}

    // Picture row y is framebuffer row y + 1. The range is not checked, and an x past the row's
    // width reads on into the next row, so callers must stay within the picture.
    uint32_t shown(int x, int y) const { return fpga_overlay_framebuffer()[(y + 1) * FPGA_OVERLAY_WIDTH + x]; }
    // Where the drawing puts a point of the camera picture.
    static director::PixelPosition pixel(float x, float y)
    {
        // x from -1 to 1 becomes column 0 to 1919, and y from -0.5625 to 0.5625 becomes row 0 to
        // 1080, rounded to the nearest: x = -0.5 gives 479.75 and so column 480. The lower edge
        // maps to row 1080, one past the last row.
        return director::SensorPosition(x, y).toPixelPosition(1919, 1080);
    }
    // The top-left corner of a detection's square on the wide camera.
    director::PixelPosition corner(director::ObjectDetectionGlobal const& d) const
    {
        const director::SensorPosition c = d.getPosition().toSensorPosition(wide);
        // Sensor x covers 2 units over xResolution pixels, so width / xResolution is already half
        // the detection's width in sensor units. Taking the same half off y makes the outline a
        // square.
        const float h = static_cast<float>(d.getDetection().getWidth()) / static_cast<float>(wide.xResolution());
        return pixel(c.x - h, c.y - h);
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        // Keeps the layer's order, which the audio line test relies on when it compares the whole
        // list.
        for (const overlay::Shape* shape : layer.getShapes())
            if (const auto* text = dynamic_cast<const overlay::Text*>(shape))
                out.push_back(text->getText());
        return out;
    }
    bool has_text(const std::string& text) const
    {
        // The whole string has to match, blanks included: "People count: 0" without its trailing
        // blank would not be found.
        const std::vector<std::string> all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    void draw() { diagnostics.drawOverlay(wide, wide, wide); }

    // Members are initialised in the order declared here: the clock before the scheduler built on
    // it, the screen before the layer it creates, and diagnostics after everything it is
    // constructed from. Moving one up would hand out a reference to an object that does not exist
    // yet.
    director::Config const& config = director::korvaneConfig();
    director::CameraTraits const& wide = config.getCameraById('W');
    director::SimulatedEventClock clock;
    director::EventClockScheduler scheduler;
    ScreenBufferOverlay screen;
    overlay::Layer& layer;
    KorvaneDiagnostics diagnostics;
    ScriptedDirector director_;
};

TEST_F(DiagnosticsTest, CropIsAFivePixelBandInTheLensColour)
{
    diagnostics.setCrop(director::RotatedRectangle(director::SensorArea({-0.5f, -0.28125f}, {0.5f, 0.28125f})));
    director::CameraTraits const& centre = config.getCameraById('C');
    diagnostics.drawOverlay(wide, centre, centre);
    // (-0.5, -0.28125) is pixel (480, 270); (0.5, 0.28125) is (1439, 810).
    const unsigned band[] = {BLACK, CYAN, WHITE, CYAN, BLACK, 0};
    // Steps inwards from the outer edge at the middle of each side. The sixth entry of band is 0
    // and proves that the band ends after five pixels.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(shown(480 + i, 540), band[i]) << i;
        EXPECT_EQ(shown(1439 - i, 540), band[i]) << i;
        EXPECT_EQ(shown(960, 270 + i), band[i]) << i;
        EXPECT_EQ(shown(960, 810 - i), band[i]) << i;
    }
    EXPECT_TRUE(has_text("Lens: Center"));
    EXPECT_TRUE(has_text("Displayed: Center"));

    // A panorama framed on the left lens pairs it with the right one; on
    // the wide lens the wide camera is shown and not named.
    diagnostics.setCrops(director::RotatedRectangle(director::SensorArea({-0.5f, -0.28f}, {0.5f, 0.28f})),
                         director::RotatedRectangle(director::SensorArea({-0.4f, -0.2f}, {0.4f, 0.2f})));
    diagnostics.drawOverlay(wide, config.getCameraById('L'), centre);
    EXPECT_TRUE(has_text("Lenses: Left + Right"));
    diagnostics.drawOverlay(wide, wide, wide);
    EXPECT_TRUE(has_text("Lenses: Wide + Left"));
    EXPECT_FALSE(has_text("Displayed: Wide"));
    // An undefined single crop also replaces the pair given to setCrops(), so the panel goes back
    // from "Lenses" to one "Lens".
    diagnostics.setCrop(director::RotatedRectangle::UNDEFINED());
    draw();
    EXPECT_TRUE(has_text("Lens: Wide"));
}

TEST_F(DiagnosticsTest, FacesAreColouredByConfidenceAndTheSpeakersFaceIsDoubled)
{
    diagnostics.setDirector(&director_);
    const std::vector<director::ObjectDetectionGlobal> faces{face(15, 0, 2, 100, 600, 1), face(-15, 0, 2, 100, 550, 2),
                                                             face(0, 10, 3, 60, 500, 3), face(0, -10, 3, 60, 900, 7),
                                                             face(-30, 0, 2, 100, 551, 4)};
    diagnostics.setFaceDetections(faces);
    diagnostics.setBodyDetections({face(0, 0, 2, 200, 0, 9, director::ObjectDetection::Body)});
    // Her box is centred on the first face.
    diagnostics.setRois({person(15, 2, true, true, "Anna", director::Match, 1)});
    diagnostics.setMode(KorvaneDiagnostics::Detections);
    draw();
    // Scores of 600 and 551 give green, 550 yellow and 500 red, so green starts just above 550.
    // Face 7 has the best score, 900, and is grey all the same, because the director takes it for
    // a portrait.
    const unsigned colours[] = {GREEN, YELLOW, RED, GREY, GREEN};
    for (size_t i = 0; i < faces.size(); ++i) {
        // p is the corner of the outer square. Where the outline is doubled, the inner square's
        // corner shows 6 pixels further in on both axes.
        const director::PixelPosition p = corner(faces[i]);
        EXPECT_EQ(shown(p.x, p.y), colours[i]) << i;
        // Only the square around the speaking person's face is doubled.
        EXPECT_EQ(shown(p.x + 6, p.y + 6), i == 0 ? GREEN : 0u) << i;
    }
    // Built with the default type Face although a Body was set: corner() uses nothing but position
    // and width, and those are equal.
    const director::PixelPosition body = corner(face(0, 0, 2, 200, 0, 9));
    EXPECT_EQ(shown(body.x, body.y), overlay::rgb(64, 64, 255, 255));
    EXPECT_TRUE(has_text("match: Anna"));
    // One region was set and the count still reads 0, so it does not come from the length of that
    // list.
    EXPECT_TRUE(has_text("People count: 0 "));
}

TEST_F(DiagnosticsTest, TrackedPeopleMotionAndTheFaceDistanceInTheDetailedMode)
{
    // 1080 / 45 is exactly 24, while 1920 / 78 is 24.6 and is cut to 24 to keep the cells square.
    // The 78 columns thus fill 1872 of the 1920 pixels.
    director::BitGrid motion(78, 45);
    motion.set_cell(1, 2, true);
    diagnostics.setMotion(motion);
    diagnostics.setMotionVisualization(true);
    diagnostics.setFaceDetections({face(15, 0, 2.5f, 100, 600, 1)});
    const std::vector<director::RegionOfInterest> people{person(20, 0, true, true, "Bob"),
                                                         person(-20, 0, false, false, "")};
    diagnostics.setRois(people);
    diagnostics.setMode(KorvaneDiagnostics::Tracking);
    draw();
    // Bob speaks and gets a doubled green outline. The second person neither speaks nor is visible
    // and gets a single yellow one.
    for (size_t i = 0; i < people.size(); ++i) {
        const director::SensorArea area = people[i].toSensorArea(wide);
        const director::PixelPosition p = pixel(area.left(), area.top());
        EXPECT_EQ(shown(p.x, p.y), i == 0 ? GREEN : YELLOW) << i;
        EXPECT_EQ(shown(p.x + 6, p.y + 6), i == 0 ? GREEN : 0u) << i;
    }
    EXPECT_TRUE(has_text("Speaker: Bob"));
    EXPECT_TRUE(has_text("Face distance: 2.50"));
    // "Raw" counts the detection set above. "Faces" is 0 here without a director; with one
    // attached it is the faceCount of its metrics, as the ratio test shows with 4.
    EXPECT_TRUE(has_text("People: 0 Faces: 0 (Raw: 1)"));
    // Cell (1, 2) of 78 x 45 is 24 x 24 pixels at (24, 48).
    const unsigned blue = overlay::rgb(0, 0, 255, 64);
    EXPECT_EQ(shown(24, 48), blue);
    // (47, 71) is the last pixel of the cell. The next two reads are its neighbours to the right
    // and below, so a cell drawn one pixel too large fails.
    EXPECT_EQ(shown(47, 71), blue);
    EXPECT_EQ(shown(48, 71), 0u);
    EXPECT_EQ(shown(47, 72), 0u);

    // An invalid grid is still drawn, in red instead of blue with the same alpha of 64. The brief
    // mode keeps the motion cells but drops the face distance.
    motion.set_validity(false);
    diagnostics.setMotion(motion);
    diagnostics.setMode(KorvaneDiagnostics::TrackingBrief);
    draw();
    EXPECT_EQ(shown(24, 48), overlay::rgb(255, 0, 0, 64));
    EXPECT_FALSE(has_text("Face distance: 2.50"));
    diagnostics.setMotionVisualization(false);
    draw();
    EXPECT_EQ(shown(24, 48), 0u);
}

TEST_F(DiagnosticsTest, UndefinedPositionsDrawNothingAndFarOnesStayCheapToDraw)
{
    // Outlines only: the text panel is always there.
    auto outlines = [&] {
        std::vector<const overlay::Polygon*> out;
        for (const overlay::Shape* shape : layer.getShapes())
            if (const auto* polygon = dynamic_cast<const overlay::Polygon*>(shape))
                out.push_back(polygon);
        return out;
    };
    // NaN is tried in azimuth alone, in elevation alone and in both. For the region, NaN + 3 and
    // NaN - 3 are NaN again, so both of its corners lose their azimuth and keep a finite
    // elevation.
    diagnostics.setFaceDetections({face(NaN, 0, 2, 100, 600, 1), face(0, NaN, 2, 100, 600, 2)});
    diagnostics.setBodyDetections({face(NaN, NaN, 2, 100, 0, 3, director::ObjectDetection::Body)});
    diagnostics.setRois({person(NaN, 0, true, true, "Nobody")});
    diagnostics.setAudioPosition(director::AudioPositionEstimate(0, NaN, 2, 0.9f));
    diagnostics.setCrop(director::RotatedRectangle::UNDEFINED());
    diagnostics.setMode(KorvaneDiagnostics::Detections);
    draw();
    EXPECT_TRUE(outlines().empty());
    diagnostics.setMode(KorvaneDiagnostics::TrackingBrief);
    draw();
    EXPECT_EQ(outlines().size(), 3u); // the tele lenses only

    // Values far outside saturate: every corner stays near enough to the
    // picture for its outline to be walked pixel by pixel in no time.
    diagnostics.setFaceDetections({face(0, 0, 2, 4'000'000'000u, 600, 3), face(0, 0, 1e30f, 100, 600, 4)});
    diagnostics.setAudioPosition(director::AudioPositionEstimate(0, 0, 1e-30f, 0.9f));
    diagnostics.setRois({person(0, 0, true, true, "Far", director::NotRequested, -1)});
    for (KorvaneDiagnostics::Mode mode : {KorvaneDiagnostics::Detections, KorvaneDiagnostics::Tracking}) {
        diagnostics.setMode(mode);
        draw();
        for (const overlay::Polygon* polygon : outlines())
            for (const overlay::Point& p : polygon->get_corners()) {
                // 1 << 21 is 2'097'152, so two corners are at most 4'194'304 pixels apart on
                // either axis, which bounds the steps needed to walk one edge.
                EXPECT_LE(std::abs(p.x), 1 << 21);
                EXPECT_LE(std::abs(p.y), 1 << 21);
            }
    }
}

TEST_F(DiagnosticsTest, AudioLineShowsOnlyAGoodEstimate)
{
    diagnostics.setFarEndVad(true);
    diagnostics.setAudioPosition(director::AudioPositionEstimate(0, 0, 2.5f, 0.05f));
    draw();
    // Label and value are separate texts, and the line keeps its place with 0.00 when the estimate
    // is too poor. These seven texts are the panel without ratio lines, a number the ratio test
    // counts on.
    EXPECT_EQ(texts(), (std::vector<std::string>{"Lens: Wide", "Audio distance: ", "0.00", " Quality: ", "0.00",
                                                 " Far end: true", "People count: 0 "}));
    // The quality has to exceed 0.05: the bound itself was refused above, and 0.06 is shown.
    diagnostics.setAudioPosition(director::AudioPositionEstimate(0, 0, 2.5f, 0.06f));
    draw();
    EXPECT_TRUE(has_text("2.50"));
    EXPECT_TRUE(has_text("0.06"));
}

TEST_F(DiagnosticsTest, RatiosCoverTheLastTenSeconds)
{
    diagnostics.setDirector(&director_);
    // Ratios are taken from the growth since these starting values. Dividing the totals would give
    // 60 / 300, a speech ratio of 20 instead of 25.
    director_.metrics.tickCount = 100;
    director_.metrics.audioSamples = 1000;
    director_.metrics.speakerTicks = 10;
    diagnostics.setMode(KorvaneDiagnostics::Tracking);
    draw();
    EXPECT_EQ(texts().size(), 7u); // no ratio lines after the first sample
    director_.metrics.tickCount = 300;
    director_.metrics.speakerTicks = 60;
    director_.metrics.farEndSpeakerTicks = 20;
    director_.metrics.speakerChanges = 3;
    director_.metrics.audioSamples = 1200;
    director_.metrics.fdVadSamples = 50;
    director_.metrics.invalidAudioSamples = 200;
    director_.metrics.faceCount = 4;
    // The counters are changed before the clock moves, so a sample taken at any moment of these
    // ten seconds sees the new values.
    clock.advance(std::chrono::seconds(10));
    diagnostics.setRois({});
    draw();
    // 300 - 100 = 200 ticks have passed. 60 - 10 = 50 of them had a speaker, which is 25 percent,
    // and 20 had the far end speaking, which is 10.
    EXPECT_TRUE(has_text("Speech ratio: 25   Far end ratio: 10   Speaker switches: 3"));
    // 1200 - 1000 = 200 audio samples have passed: 50 make F 25.0% and 200 invalid ones make N
    // 100.0%. The test sets nothing for T, E and U, so they stay at 0.
    EXPECT_TRUE(has_text("F: 25.0%  T: 0.0%  E: 0.0%  U: 0.0%  N: 100.0%  S: 200"));
    EXPECT_TRUE(has_text("People: 0 Faces: 4 (Raw: 0)"));

    // Between two modes the window runs on; leaving and entering mode 0
    // starts it again.
    diagnostics.setMode(KorvaneDiagnostics::Detections);
    draw();
    EXPECT_TRUE(has_text("F: 25.0%  T: 0.0%  E: 0.0%  U: 0.0%  N: 100.0%  S: 200"));
    diagnostics.setMode(KorvaneDiagnostics::Off);
    clock.advance(std::chrono::seconds(10));
    diagnostics.setMode(KorvaneDiagnostics::Detections);
    // Ten seconds went by while the mode was off, yet no ratio line may appear: samples from
    // before the pause do not count for the new window.
    draw();
    EXPECT_EQ(texts().size(), 7u);
    // Ticks go on but no audio sample arrives, so every share on the line is 0 / 0 and has to
    // print as 0.0% and not as nan.
    director_.metrics.tickCount = 400;
    clock.advance(std::chrono::seconds(10));
    draw();
    EXPECT_TRUE(has_text("F: 0.0%  T: 0.0%  E: 0.0%  U: 0.0%  N: 0.0%  S: 0"));
}

TEST_F(DiagnosticsTest, AudioMarkerIsColouredByQuality)
{
    // 0.05 is refused as in the audio line. The other cases pin red at 0.075, yellow at 0.1 and
    // 0.15 and green at 0.2, and leave open where between them the colour changes.
    const struct {
        float quality;
        unsigned colour; // 0: no marker
    } cases[] = {{0.05f, 0}, {0.075f, RED}, {0.1f, YELLOW}, {0.15f, YELLOW}, {0.2f, GREEN}};
    diagnostics.setMode(KorvaneDiagnostics::TrackingBrief);
    for (const auto& c : cases) {
        diagnostics.setAudioPosition(director::AudioPositionEstimate(5, 0, 2.0f, c.quality));
        draw();
        // This mode draws the tele outlines too, and the colour test drops them. Any other polygon
        // is taken for a part of the marker, so a stray one fails the size check.
        std::vector<const overlay::Polygon*> marker;
        for (const overlay::Shape* shape : layer.getShapes())
            if (const auto* polygon = dynamic_cast<const overlay::Polygon*>(shape))
                if (polygon->colour() != overlay::rgb(128, 128, 196, 255))
                    marker.push_back(polygon);
        if (c.colour == 0) {
            EXPECT_TRUE(marker.empty()) << c.quality;
            continue;
        }
        // ASSERT leaves the test here; with EXPECT the lines below would index a vector that may
        // be too short.
        ASSERT_EQ(marker.size(), 2u) << c.quality;
        // The wide bar first, then the small square at its centre.
        const director::PixelPosition centre =
            director::AudioPositionEstimate(5, 0, 2.0f, c.quality).toSensorPosition(wide).toPixelPosition(1919, 1080);
        EXPECT_LT(marker[0]->get_corners()[0].x, marker[1]->get_corners()[0].x);
        // Corners 0 and 1 must be the bar's left and right ends, with the projected estimate
        // between them. Only x is compared.
        EXPECT_GT(centre.x, marker[0]->get_corners()[0].x);
        EXPECT_LT(centre.x, marker[0]->get_corners()[1].x);
        const overlay::Point bar = marker[0]->get_corners()[0];
        EXPECT_EQ(shown(bar.x, bar.y), c.colour) << c.quality;
    }
}

TEST_F(DiagnosticsTest, TeleCoverageAndNameLabelsOnlyOnTheWidePicture)
{
    diagnostics.setNameLabels({director::NameLabel("1", "Dana", {0.2f, 0.1f}, 0.2f, 0.05f, 0.01f, 0.01f)},
                              overlay::TextStyle(WHITE, BLACK, 20, 2));
    diagnostics.setMode(KorvaneDiagnostics::Tracking);
    auto outlines = [&](unsigned colour) {
        size_t n = 0;
        for (const overlay::Shape* shape : layer.getShapes())
            if (const auto* polygon = dynamic_cast<const overlay::Polygon*>(shape))
                n += polygon->colour() == colour;
        return n;
    };
    const unsigned tele = overlay::rgb(128, 128, 196, 255);
    draw();
    EXPECT_EQ(outlines(tele), 3u);
    EXPECT_TRUE(has_text("Dana"));
    director::CameraTraits const& left = config.getCameraById('L');
    // The first argument stays the wide camera. Changing the other two to the left one is enough
    // to remove the tele outlines and the name labels and to have the displayed camera named.
    diagnostics.drawOverlay(wide, left, left);
    EXPECT_EQ(outlines(tele), 0u);
    EXPECT_FALSE(has_text("Dana"));
    EXPECT_TRUE(has_text("Displayed: Left"));
}

TEST_F(DiagnosticsTest, ViewLimitsAreFramedAndNamed)
{
    // Works on a copy, because wide is a const reference into the configuration that the fixture
    // shares.
    director::CameraTraits limited = wide;
    limited.setViewLimits(director::SensorArea({-0.5f, -0.28125f}, {0.5f, 0.28125f}));
    draw();
    EXPECT_FALSE(has_text("View limits active"));
    diagnostics.drawOverlay(limited, limited, limited);
    EXPECT_TRUE(has_text("View limits active"));
    const unsigned red = overlay::rgb(192, 0, 0, 255);
    // From (480, 270) to (1439, 810), drawn one pixel short at the far sides.
    EXPECT_EQ(shown(480, 540), red);
    EXPECT_EQ(shown(1438, 540), red);
    EXPECT_EQ(shown(960, 809), red);
    EXPECT_EQ(shown(481, 540), 0u);
}

TEST_F(DiagnosticsTest, ViewLimitsOffThePictureDrawOnlyTheirVisiblePart)
{
    const unsigned red = overlay::rgb(192, 0, 0, 255);
    // Scans the whole picture instead of the expected edges, so a frame that wraps round is found
    // too: x = 1.02 is column 1938, which an unclipped write could carry into the next row.
    auto framed = [&] {
        size_t n = 0;
        for (int y = 0; y < 1080; ++y)
            for (int x = 0; x < 1920; ++x)
                n += shown(x, y) == red;
        return n;
    };
    // The picture spans x from -1 to 1 and y from -0.5625 to 0.5625.
    const director::PixelPosition corner = pixel(0.5f, 0.4f);
    // pixel(0.5, 0.4) is (1439, 924). The last case thus expects 481 pixels of the top row and 156
    // of the left column, less the corner they share: 636.
    const struct {
        const char* name;
        director::SensorArea limits;
        size_t pixels;
    } cases[] = {
        {"right of the picture", director::SensorArea({1.02f, 0.1f}, {1.2f, 0.4f}), 0},
        {"left of the picture", director::SensorArea({-1.2f, -0.2f}, {-1.02f, 0.2f}), 0},
        {"above the picture", director::SensorArea({-0.1f, -0.8f}, {0.1f, -0.6f}), 0},
        {"below the picture", director::SensorArea({-0.1f, 0.6f}, {0.1f, 0.8f}), 0},
        // Only the top row and the left column show, each to the edge.
        {"across the bottom right corner", director::SensorArea({0.5f, 0.4f}, {1.2f, 0.8f}),
         static_cast<size_t>((1920 - corner.x) + (1080 - corner.y) - 1)},
    };
    for (const auto& c : cases) {
        director::CameraTraits limited = wide;
        limited.setViewLimits(c.limits);
        diagnostics.drawOverlay(limited, limited, limited);
        // The text depends on limits being set, not on their frame being visible.
        EXPECT_TRUE(has_text("View limits active")) << c.name;
        EXPECT_EQ(framed(), c.pixels) << c.name;
    }
}

TEST_F(DiagnosticsTest, CalibrationPatternIsDashedLinesAndNineCrosses)
{
    diagnostics.setMode(KorvaneDiagnostics::Calibration);
    draw();
    size_t dashes = 0;
    size_t crosses = 0;
    for (const overlay::Shape* shape : layer.getShapes())
        if (const auto* polygon = dynamic_cast<const overlay::Polygon*>(shape)) {
            // With two corners to a polygon each one is a single stroke, so the totals below count
            // strokes: 64 dashes, and 18 white lines for nine crosses.
            EXPECT_EQ(polygon->get_corners().size(), 2u);
            dashes += polygon->colour() == overlay::rgb(255, 190, 190, 255);
            crosses += polygon->colour() == WHITE;
        }
    EXPECT_EQ(dashes, 4u * 16u);
    EXPECT_EQ(crosses, 9u * 2u);
    const director::PixelPosition middle =
        StandardCoordinate(0, 0, 1.8f).toSensorPosition(wide).toPixelPosition(1919, 1080);
    EXPECT_EQ(shown(middle.x, middle.y), WHITE);
    EXPECT_EQ(shown(middle.x + 20, middle.y), WHITE); // 0.025 is 24 pixels
    EXPECT_EQ(shown(middle.x + 30, middle.y), 0u);
}

TEST_F(DiagnosticsTest, ARefreshPendingAtDestructionNeverRuns)
{
    // Uses the fixture's layer and scheduler, which outlive it. There is no EXPECT: the test
    // passes if advancing the clock does not call into the destroyed object.
    auto gone = std::make_unique<KorvaneDiagnostics>(layer, scheduler, config);
    gone->setDirector(&director_);
    gone->setMode(KorvaneDiagnostics::Detections);
    gone.reset();
    clock.advance(std::chrono::seconds(30)); // the sanitizer sees a use after free
}

TEST_F(DiagnosticsTest, OnlyNewFacesAskForARedraw)
{
    int calls = 0;
    diagnostics.setUpdateListener([&] { ++calls; });
    diagnostics.setBodyDetections({});
    diagnostics.setRois({});
    EXPECT_EQ(calls, 0);
    // An empty list still counts as new faces and calls the listener.
    diagnostics.setFaceDetections({});
    EXPECT_EQ(calls, 1);
    // An empty function has to be accepted and not called. It also drops the lambda that refers to
    // the local counter, which dies before the fixture's diagnostics.
    diagnostics.setUpdateListener({});
    diagnostics.setFaceDetections({});
    EXPECT_EQ(calls, 1);
}

// The picture a person looks at: the scene through pipeline 0's crop with
// the diagnostics on top, read back from the PNG by netpbm.
TEST_F(DiagnosticsTest, SavedPictureIsTheSceneWithTheOverlayOnTop)
{
    scene::Scene room;
    room.background.radiance = 0.3;
    // The patch is ten times as bright as the background and shows where the crop landed. The
    // pixel comparison further down cannot tell, since its reference passes through the same
    // pipeline.
    room.regions.push_back(scene::patch(30, 10, 18, 25, 3.0));
    board().statistics().set_scene(room);
    ipp_sensor_select(0, 2);
    const ipp_crop_params full{0, 0, 2, 0};
    ipp_crop(0, 0, &full);
    ipp_update_regs(0);
    step_frames(2);

    diagnostics.setCrop(director::RotatedRectangle(director::SensorArea({-0.5f, -0.28125f}, {0.5f, 0.28125f})));
    diagnostics.setFaceDetections({face(15, 0, 2, 100, 600, 1)});
    diagnostics.setMode(KorvaneDiagnostics::Detections);
    draw();

    testsupport::TempDir dir;
    std::string error;
    ASSERT_TRUE(board().save_picture(dir / "out.png", &error)) << error;
    const progrun::Result decoded = progrun::run({"pngtopnm", dir / "out.png"});
    ASSERT_EQ(decoded.exit_status, 0) << decoded.err;
    const std::string header = "P6\n1920 1080\n255\n";
    ASSERT_EQ(decoded.out.substr(0, header.size()), header);
    // png() indexes without a range check and depends on this exact size: 6'220'800 bytes of
    // pixels after the header.
    ASSERT_EQ(decoded.out.size(), header.size() + 1920u * 1080u * 3u);
    auto png = [&](int x, int y, int c) {
        // char may be signed, and a byte of 200 would then read as -56 without the cast.
        return static_cast<unsigned char>(decoded.out[header.size() + (static_cast<size_t>(y) * 1920 + x) * 3 + c]);
    };

    const board::Picture scene =
        board::PictureRenderer(board().pipeline(0), board().statistics(), board().overlay()).scene();
    // The bright patch in the middle of the sensor lies in the middle of
    // the full crop.
    EXPECT_GT(scene.at(960, 540)[0], scene.at(100, 1000)[0] + 20);
    // Counted so that the comparison cannot pass with an empty overlay. The crop band alone has
    // 14'910 pixels: its outer ring of 960 x 541 has 2998, and each of the four rings inside it 8
    // fewer.
    size_t opaque = 0;
    size_t blended = 0;
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
            // Alpha is the top byte and red the lowest, so channel c of the decoded RGB data sits
            // at bit 8 * c.
            const uint32_t over = shown(x, y);
            const unsigned a = over >> 24;
            opaque += a == 255;
            blended += a > 0 && a < 255;
            for (int c = 0; c < 3; ++c) {
                const unsigned o = (over >> (8 * c)) & 0xFF;
                const unsigned s = scene.at(x, y)[c];
                // Adding 127 rounds to the nearest value: o = 255, s = 100 and a = 64 give (16320
                // + 19100 + 127) / 255 = 139, where plain integer division gives 138.
                const unsigned want = a == 255 ? o : a == 0 ? s : (o * a + s * (255 - a) + 127) / 255;
                ASSERT_EQ(png(x, y, c), want) << x << "," << y << " channel " << c;
            }
        }
    }
    // The crop band, the face and the panel's boxes were all there.
    EXPECT_GT(opaque, 5u * 1800u);
    EXPECT_GT(blended, 1000u);
}

} // namespace
