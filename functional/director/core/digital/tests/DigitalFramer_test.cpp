/*
 * Checks which camera, crop and decision data a framer gives for people seated in a tracked room.
 * Many tests go through the fixture: seat() puts people into the shared scene and ticks it past
 * the warm-up, then frameScene() reads that scene. The two table tests that frame a room build a
 * fresh tracker and framer per case, so that people from one case do not stay for the next. Two
 * other tests call the free functions coveredShare() and generateFraming() without a framer.
 * Azimuth grows towards the left of the picture, while sensor x grows to the right and y
 * downwards.
 */
#include "director/DigitalFramer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../FramerSupport.h"
#include "FramerTestSupport.h"
#include "director/Config.h"
#include "director/Person.h"

namespace director::testing {
namespace {

struct SceneCase {
    char const* name;
    std::vector<Seat> seats;
    char camera;
    // Expected crop: left, top, right, bottom.
    float left, top, right, bottom;
};

class DigitalFramerTest : public FramerFixture {};

TEST_F(DigitalFramerTest, SceneFramingPicksCameraAndCropForTheRoom)
{
    // The sign of the azimuth decides the side: -30 expects camera 'R' and 30 expects 'L'. The
    // first crop runs from -0.546 to 0.501 and from -0.123 to 0.466, so it is 1.047 wide and 0.589
    // high, about 16:9.
    SceneCase const cases[] = {
        {"one straight ahead", {{0, 0, 2.5f}}, 'C', -0.546f, -0.123f, 0.501f, 0.466f},
        {"one on the right", {{-30, 0, 2.5f}}, 'R', -0.373f, -0.286f, 0.689f, 0.312f},
        {"one on the left", {{30, 0, 2.5f}}, 'L', -0.742f, -0.289f, 0.328f, 0.312f},
        {"two at the sides", {{-20, 0, 3}, {20, 0, 3}}, 'W', -0.596f, -0.281f, 0.656f, 0.424f},
        {"two far back", {{-5, 0, 5}, {5, 0, 5}}, 'C', -0.406f, -0.074f, 0.377f, 0.366f},
        {"one far back", {{0, 0, 8}}, 'C', -0.393f, -0.067f, 0.368f, 0.362f},
    };
    for (SceneCase const& c : cases) {
        SCOPED_TRACE(c.name);
        detail::RuleBasedTracker room;
        for (Seat const& s : c.seats) {
            detail::Person p(StandardCoordinate(s.azimuth, s.elevation, s.distance), 0.9f);
            p.setImportant(true);
            room.addPerson(p);
        }
        // Before this warm-up the tracker's data do not count as good, and frameScene() would
        // return the default framing whatever the seats.
        while (room.getTickNumber() < 100) {
            room.tick();
        }
        // The fixture's framer reads the fixture's scene, so each case needs one bound to its own
        // room.
        detail::DigitalFramer f(room, config, logger, history, video, presets);
        Framing const framing = f.frameScene();
        EXPECT_EQ(framing.getCameraId(), c.camera);
        EXPECT_EQ(framing.getFramingType(), Widescope);
        Crop const crop = framing.toCrop();
        EXPECT_NEAR(crop.left(), c.left, 0.005f);
        EXPECT_NEAR(crop.top(), c.top, 0.005f);
        EXPECT_NEAR(crop.right(), c.right, 0.005f);
        EXPECT_NEAR(crop.bottom(), c.bottom, 0.005f);
        // The seats are projected onto the sensor of the camera that was chosen, because the same
        // direction lands elsewhere on another camera.
        for (Seat const& s : c.seats) {
            EXPECT_TRUE(crop.contains(onSensor(framing, s)));
        }
        EXPECT_EQ(framing.getSubjectIds(), detail::getPersonIds(room.getQualityPeople()));
        // The framer must accept its own proposal; a framing judged bad right after it was chosen
        // would call for another reframe.
        EXPECT_EQ(f.evaluateSceneFraming(framing, {}), detail::Good);
    }
}

// Areas and the crops moved onto them at their own size: the moved crop's
// edges come out a float step off the area's, on either side.
TEST(CropCoverage, ACropMovedOntoAnAreaCoversIt)
{
    struct Case {
        float left, top, right, bottom;
    } const cases[] = {
        {-0.545866489f, -0.380746037f, -0.357063234f, -0.274544209f},
        {0.105701327f, 0.235471547f, 0.301757991f, 0.345753431f},
        {-0.689419568f, 0.254345834f, -0.570084035f, 0.321472049f},
        {-0.162640214f, -0.0117081404f, -0.093963325f, 0.0269226097f},
        {-0.0511319637f, -0.0194118023f, 0.213746458f, 0.129582316f},
    };
    for (Case const& c : cases) {
        SensorArea const area({c.left, c.top}, {c.right, c.bottom});
        SCOPED_TRACE(::testing::Message() << c.left << " " << c.top);
        // The crop has exactly the area's size but starts elsewhere, so adjustToInclude() has to
        // move it and the edges pick up rounding on the way.
        Crop crop(SensorPosition(0.1f, 0.05f), area.width(), area.height());
        crop.adjustToInclude(area);
        // Compared exactly on purpose: a float step at an edge must not cost any share.
        EXPECT_EQ(detail::framer::coveredShare(crop, area), 1.0f);
        // A real cut still counts, however thin.
        crop.move(1e-3f, 0.0f);
        float const share = detail::framer::coveredShare(crop, area);
        EXPECT_LT(share, 1.0f);
        // The part lost is the shift divided by the width. The first area is about 0.189 wide, so
        // it keeps about 0.9947; the widest, about 0.265, still loses 0.0038, which is well above
        // the tolerance.
        EXPECT_NEAR(share, 1.0f - 1e-3f / area.width(), 1e-3f);
    }
}

// One talker anywhere in the room's usual range: the lens chosen for the
// close-up follows the geometry, never a rounding step of the crop, so a
// nudge of a thousandth of a degree and a tenth of a millimetre keeps it.
// Beyond arm's reach and a little, a tele frames the face.
TEST_F(DigitalFramerTest, TalkersCloseUpLensIsStableOverTheRoom)
{
    // Goes straight to generateFraming() with a single person, so no tracker, warm-up or earlier
    // framing can influence the lens.
    auto lens = [this](float azimuth, float elevation, float distance) {
        detail::Person p(StandardCoordinate(azimuth, elevation, distance), 0.9f);
        p.setImportant(true);
        p.setActiveSpeakerState(detail::ActiveSpeakerState::Speaking);
        return detail::framer::generateFraming({p}, TraditionalCloseUp, config, video, 0.0f, false).getCameraId();
    };
    int flips = 0;
    // The added 1e-3 keeps the last step in the loop although the float sums drift. That gives 9
    // distances, 7 elevations and 29 azimuths, 1827 places in all.
    for (float distance = 1.6f; distance <= 4.0f + 1e-3f; distance += 0.3f) {
        for (float elevation = -6.0f; elevation <= 6.0f + 1e-3f; elevation += 2.0f) {
            for (float azimuth = -35.0f; azimuth <= 35.0f + 1e-3f; azimuth += 2.5f) {
                char const chosen = lens(azimuth, elevation, distance);
                if (chosen != lens(azimuth + 0.001f, elevation + 0.001f, distance + 0.0001f)) {
                    ++flips;
                    // A non-fatal failure, so the sweep goes on and reports every place where the
                    // lens flips.
                    ADD_FAILURE() << "lens flips at " << azimuth << ", " << elevation << ", " << distance << " m";
                }
                // With steps of 0.3 m this leaves out 1.6 and 1.9 m; 2.2 m is the first distance
                // checked.
                if (distance >= 2.0f) {
                    EXPECT_NE(chosen, 'W') << azimuth << ", " << elevation << ", " << distance << " m";
                }
            }
        }
    }
    EXPECT_EQ(flips, 0);
}

TEST_F(DigitalFramerTest, PersonStraightAheadIsCentredNearTheTop)
{
    seat({{0, 0, 2.5f}});
    Framing const framing = framer.frameScene();
    Crop const crop = framing.toCrop();
    SensorPosition const face = onSensor(framing, {0, 0, 2.5f});
    // The wide camera sits a little off the middle, so straight ahead is
    // not quite centred.
    EXPECT_NEAR((face.x - crop.left()) / crop.width(), 0.5f, 0.05f);
    // Sensor y grows downwards, so a small share means that the face is close to the top edge.
    EXPECT_LT((face.y - crop.top()) / crop.height(), 0.3f);
}

TEST_F(DigitalFramerTest, OverviewWhenNobodyCanBeFramed)
{
    // Has to come before frameScene(), as the decision data read below are collected while
    // framing; at() throws if a key is absent.
    framer.enableFramingDecisionLogging();
    Framing const empty = framer.frameScene();
    EXPECT_TRUE(empty.isEqual(Framing::limitedOverview(config.getPrimaryCamera())));
    auto const data = empty.getDecisionData();
    EXPECT_EQ(data.at("people"), detail::formatPeople({}, config.getPrimaryCamera()));
    EXPECT_EQ(data.count("crop"), 1u);
    // The key is present even with no speaker, and holds an empty string.
    EXPECT_EQ(data.at("speaker"), "");

    // People seen, but not yet for long enough.
    detail::Person p(StandardCoordinate(0, 0, 2), 0.9f);
    p.setImportant(true);
    // Added directly rather than through seat(), which would also tick the scene to 100 and end
    // the warm-up this step relies on.
    scene.addPerson(p);
    EXPECT_TRUE(framer.frameScene().isEqual(framer.defaultFraming()));
}

TEST_F(DigitalFramerTest, DefaultAndStandbyFramings)
{
    Framing const def = framer.defaultFraming();
    EXPECT_EQ(def.getCameraId(), 'W');
    // The product's wide camera has no view limits: its full overview.
    EXPECT_EQ(def.getFramingType(), FullOverview);
    Framing const standby = framer.standbyFraming();
    EXPECT_EQ(standby.getCameraId(), 'W');
    // Standby zooms in by a tenth on the same camera, which is why its field of view must come out
    // narrower below.
    EXPECT_NEAR(standby.getZoomFactor(), def.getZoomFactor() * 1.1f, 1e-3f);
    EXPECT_LT(standby.getHorizontalFieldOfView(), def.getHorizontalFieldOfView());
}

TEST_F(DigitalFramerTest, CameraRefusedByVideoControlIsPassedOver)
{
    framer.enableFramingDecisionLogging();
    // This seat gets camera 'C' when nothing is refused, as the scene table shows, so refusing 'C'
    // really changes the choice.
    seat({{0, 0, 8}});
    video.applicable = [](Framing const& f) { return f.getCameraId() != 'C'; };
    Framing const framing = framer.frameScene();
    EXPECT_EQ(framing.getCameraId(), 'W');
    EXPECT_FALSE(framing.getSubjectIds().empty());

    video.applicable = [](Framing const&) { return false; };
    Framing const none = framer.frameScene();
    // With every camera refused, the result is the wide camera's overview and names no subjects,
    // although a person is there.
    EXPECT_TRUE(none.isEqual(Framing::limitedOverview(config.getCameraById('W'))));
    EXPECT_TRUE(none.getSubjectIds().empty());
    std::string const costs = none.getDecisionData().at("crop_cost");
    // Refused cameras still have their cost listed. The first entry includes the opening brace, so
    // 'W' must lead; the order of the others is left open.
    for (char const* id : {"{\"W\":", ",\"R\":", ",\"C\":", ",\"L\":"}) {
        EXPECT_NE(costs.find(id), std::string::npos) << costs;
    }
    EXPECT_EQ(costs.back(), '}');
}

TEST_F(DigitalFramerTest, SpeakerIdsInDecisionData)
{
    framer.enableFramingDecisionLogging();
    std::vector<int> const ids = seat({{-10, 0, 3, true}, {0, 0, 3}, {10, 0, 3, true}});
    // The silent person in the middle, ids[1], is left out; the others follow in seating order,
    // joined by a comma without a space.
    EXPECT_EQ(framer.frameScene().getDecisionData().at("speaker"),
              std::to_string(ids[0]) + "," + std::to_string(ids[2]));
}

TEST_F(DigitalFramerTest, PresetFramingOfTheSpeakerOrTheDefault)
{
    CameraTraits const& right = config.getCameraById('R');
    Seat const speaker{-25, 0, 3, true};
    // Aimed at the very direction in which the speaker sits, with a 20 degree field, so that the
    // holder can match the two.
    Framing const preset(StandardCoordinate(-25, 0, 3).toCameraCoordinate(right), 20.0f, right, CloseupPreset, 0.0f);

    struct Case {
        char const* name;
        bool withPreset;
        bool withSpeaker;
        char camera;
        FramingType type;
    } const cases[] = {
        {"speaker in preset", true, true, 'R', CloseupPreset},
        {"no speaker", true, false, 'W', FullOverview},
        {"no preset for the speaker", false, true, 'W', FullOverview},
    };
    // The rooms are never ticked: framePreset() finds the speaker without the warm-up that
    // frameScene() needs.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        detail::RuleBasedTracker room;
        detail::Person p(StandardCoordinate(speaker.azimuth, speaker.elevation, speaker.distance), 0.9f);
        p.setImportant(true);
        if (c.withSpeaker) {
            p.setActiveSpeakerState(detail::ActiveSpeakerState::Speaking);
        }
        room.addPerson(p);
        detail::PresetHolder holder(logger);
        if (c.withPreset) {
            holder.add(preset);
        }
        detail::DigitalFramer f(room, config, logger, history, video, holder);
        Framing const framing = f.framePreset();
        EXPECT_EQ(framing.getCameraId(), c.camera);
        EXPECT_EQ(framing.getFramingType(), c.type);
        EXPECT_TRUE(framing.isValid());
        // Holds for the preset as well as for the default: neither names its subjects, unlike a
        // framing from frameScene().
        EXPECT_TRUE(framing.getSubjectIds().empty());
        if (c.type == CloseupPreset) {
            EXPECT_TRUE(framing.isEqual(holder.getPreset(p)));
        }
    }
}

TEST_F(DigitalFramerTest, RollFromTheTiltProviderReachesTheFraming)
{
    seat({{0, 0, 2.5f}});
    framer.setTiltProvider([] { return 2.0f; });
    Framing const framing = framer.frameScene();
    // The exact angle is left open; the test asks just that the provider's value has an effect.
    EXPECT_NE(framing.getRollAngle(), 0.0f);
}

TEST_F(DigitalFramerTest, PersonWithinArmsLengthOfTheSingleCameraGetsTheOverview)
{
    seat({{0, 0, 0.9f}});
    Config const& single = skiltorConfig();
    // Shares the fixture's scene and differs in its config alone, so any difference from the
    // fixture's framer comes from the profile.
    detail::DigitalFramer near(scene, single, logger, history, video, presets);
    EXPECT_TRUE(near.withinArmsLength());
    EXPECT_TRUE(near.frameScene().isEqual(near.defaultFraming()));
    // The overview must also be judged good while the person stays this close, or it would be
    // replaced as soon as it was shown.
    EXPECT_EQ(near.evaluateSceneFraming(near.defaultFraming(), {}), detail::Good);
    // The product's own profile has no such rule.
    EXPECT_FALSE(framer.withinArmsLength());
    EXPECT_FALSE(framer.frameScene().isEqual(framer.defaultFraming()));
}

TEST_F(DigitalFramerTest, NarrowestFieldOfViewIsATeleAtFullZoom)
{
    // The bound is taken from the config rather than written in degrees, so it follows a change of
    // the camera's field of view.
    EXPECT_LT(framer.narrowestHfov(), config.getCameraById('C').fixedHfov() / 2.0f);
}

} // namespace
} // namespace director::testing
