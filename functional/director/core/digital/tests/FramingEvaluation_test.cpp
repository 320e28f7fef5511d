/*
 * Checks how the framer grades a given framing as Good, Medium or Bad, and which reason it
 * reports. A test seats people, takes the framer's own framing, derives altered ones from it with
 * variant() and passes them through scene() or speaker(), which pack the quality and the reported
 * text into one Verdict. The altered framings are relative to the framer's own, so people have to
 * be seated before that framing is computed. The last two tests turn to cut faces and to the empty
 * area above people.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FramerTestSupport.h"
#include "director/CropConstraints.h"
#include "director/Person.h"

namespace director::testing {
namespace {

using detail::Bad;
using detail::FramingQuality;
using detail::Good;
using detail::Medium;

// A speaker with a neighbour beside her and somebody farther off.
std::vector<Seat> const meeting = {{-8, 0, 2.5f, true}, {0, 0, 2.5f}, {25, 0, 2.5f}};

struct Verdict {
    FramingQuality quality;
    std::string reason;
};

struct Case {
    char const* name;
    Framing framing;
    FramingQuality quality;
    char const* reason;
};

class FramingEvaluationTest : public FramerFixture {
protected:
    // Accepts any callable that turns a Framing into a Verdict, so scene and speaker cases share
    // one loop. The trace adds the case name to a failure message, which would otherwise point at
    // the same line for every case.
    template <typename Evaluate>
    static void check(std::vector<Case> const& cases, Evaluate evaluate)
    {
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            Verdict const v = evaluate(c.framing);
            EXPECT_EQ(v.quality, c.quality);
            // One side is a std::string, so the texts are compared and not the pointers.
            EXPECT_EQ(v.reason, c.reason);
        }
    }

    // Hides the fixture's member of the same name, so a test that needs the seated people has to
    // write FramerFixture::scene. The reason arrives through the callback while the evaluation
    // runs and keeps its starting value if the callback is not called.
    Verdict scene(Framing const& f) const
    {
        Verdict v{Good, ""};
        v.quality = framer.evaluateSceneFraming(f, [&v](char const* t) { v.reason = t; });
        return v;
    }
    Verdict speaker(Framing const& f) const
    {
        Verdict v{Good, ""};
        v.quality = framer.evaluateSpeakerFraming(f, [&v](char const* t) { v.reason = t; });
        return v;
    }
    // Keeps the camera, shifts the centre and multiplies the width, so a widen of 1.2 on the
    // framer's own framing is reported as 20.0 % too wide. A positive dElevation aims higher,
    // which puts the subjects lower in the image.
    static Framing variant(Framing const& f, float dAzimuth, float dElevation, float widen, FramingType type)
    {
        return Framing(f.getCenter().move(dAzimuth, dElevation, 0), f.getHorizontalFieldOfView() * widen,
                       f.getCameraTraits(), type, 0.0f);
    }
};

TEST_F(FramingEvaluationTest, SceneFramingVerdicts)
{
    seat(meeting);
    Framing const own = framer.frameScene();
    // The widths bracket the limits: 10 % extra is still Good, 20 % is Medium and 40 % is Bad.
    std::vector<Case> const cases = {
        {"own scene framing", own, Good, ""},
        {"10 % wider", variant(own, 0, 0, 1.1f, Widescope), Good, ""},
        {"20 % wider", variant(own, 0, 0, 1.2f, Widescope), Medium,
         "Scene framing quality: MEDIUM - too wide (20.0 %)"},
        {"40 % wider", variant(own, 0, 0, 1.4f, Widescope), Bad, "Scene framing quality: BAD - too wide (40.0 %)"},
        {"raised", variant(own, 0, 8, 1.0f, Widescope), Medium,
         "Scene framing quality: MEDIUM - subjects too low in image"},
        {"turned away", variant(own, 30, 0, 1.0f, Widescope), Bad, "Scene framing quality: BAD - area outside"},
    };
    check(cases, [this](Framing const& f) { return scene(f); });
}

TEST_F(FramingEvaluationTest, WithoutGoodDataOnlyTheOverviewIsGood)
{
    // Nobody has been seated here, so the evaluation has no people to go by and half the
    // overview's width is already Bad.
    Framing const overview = Framing::limitedOverview(config.getPrimaryCamera());
    EXPECT_EQ(scene(overview).quality, Good);
    Verdict const v = scene(variant(overview, 0, 0, 0.5f, Widescope));
    EXPECT_EQ(v.quality, Bad);
    EXPECT_EQ(v.reason, "Scene framing quality: BAD - full overview required");
}

TEST_F(FramingEvaluationTest, SpeakerFramingVerdicts)
{
    seat(meeting);
    Framing const own = framer.frameSpeaker();
    // The variants below inherit this camera, and the lens change case needs a close-up that is
    // not on the wide lens.
    ASSERT_EQ(own.getCameraId(), 'C');
    // The text alone does not settle the grade: "area outside" is Bad at half the width but Medium
    // when the centre moves aside by 6.
    std::vector<Case> const cases = {
        {"own speaker framing", own, Good, ""},
        {"overview", framer.defaultFraming(), Bad, "Speaker framing quality: BAD - more zoom required"},
        {"scene framing on the wide lens", framer.frameScene(), Bad,
         "Speaker framing quality: BAD - lens change required"},
        {"half as wide", variant(own, 0, 0, 0.5f, TraditionalCloseUp), Bad,
         "Speaker framing quality: BAD - area outside"},
        {"half again as wide", variant(own, 0, 0, 1.5f, TraditionalCloseUp), Bad,
         "Speaker framing quality: BAD - more zoom required"},
        {"moved aside", variant(own, 6, 0, 1.0f, TraditionalCloseUp), Medium,
         "Speaker framing quality: MEDIUM - area outside"},
        {"raised", variant(own, 0, 3, 1.0f, TraditionalCloseUp), Medium,
         "Speaker framing quality: MEDIUM - too low in image"},
    };
    check(cases, [this](Framing const& f) { return speaker(f); });
}

TEST_F(FramingEvaluationTest, SpeakerFramingWithoutSpeakerIsInvalid)
{
    // The seat carries no speaking flag, so there is a person in view but no speaker to judge the
    // framing against.
    seat({{0, 0, 2.5f}});
    Verdict const v = speaker(framer.frameScene());
    EXPECT_EQ(v.quality, Bad);
    EXPECT_EQ(v.reason, "Speaker framing quality: BAD - invalid");
}

TEST_F(FramingEvaluationTest, ReasonsOfTheShortFormsGoToTheLog)
{
    seat(meeting);
    EXPECT_EQ(framer.evaluateSpeakerFraming(framer.defaultFraming()), Bad);
    // Fatal on purpose, because back() on an empty vector is undefined.
    ASSERT_FALSE(logger.lines.empty());
    EXPECT_EQ(logger.lines.back(), "X:Speaker framing quality: BAD - more zoom required");
}

TEST_F(FramingEvaluationTest, FaceCutMakesASpeakerFramingMedium)
{
    seat(meeting);
    CameraTraits const& center = config.getCameraById('C');
    // Read from the seated speaker instead of written as numbers, so the crop below is placed
    // relative to her face.
    SensorPosition const face =
        detail::getCropConstraints(FramerFixture::scene.getActiveSpeakers(), center, 1.0f).facePosition;
    // Wide enough for the speaker, its right edge through the neighbour's face.
    Crop const crop(SensorPosition(face.x + 0.1f, face.y + 0.1275f), 0.85f, 0.85f / center.outputAspectRatio());
    Framing const cut(crop, center, TraditionalCloseUp);
    EXPECT_TRUE(framer.isCuttingFace(cut, 0.7f));
    Verdict const v = speaker(cut);
    EXPECT_EQ(v.quality, Medium);
    EXPECT_EQ(v.reason, "Speaker framing quality: MEDIUM - face cut detected");
    // The framer's own close-up must not count as cutting a face, even with the lower second
    // argument.
    EXPECT_FALSE(framer.isCuttingFace(framer.frameSpeaker(), 0.1f));
}

TEST_F(FramingEvaluationTest, EmptyTopAreaIsZeroWithNobodyInFrame)
{
    seat(meeting);
    Framing const own = framer.frameSpeaker();
    EXPECT_GT(framer.emptyTopAreaRatio(own), 0.0f);
    EXPECT_LT(framer.emptyTopAreaRatio(own), 0.35f);
    // Raised by 60, the framing has nobody left in it. The exact comparison asks for a plain zero;
    // a NaN from dividing by nothing would fail it.
    EXPECT_EQ(framer.emptyTopAreaRatio(variant(own, 0, 60, 1.0f, TraditionalCloseUp)), 0.0f);
    EXPECT_EQ(framer.emptyTopAreaRatio(Framing::UNDEFINED()), 0.0f);
}

} // namespace
} // namespace director::testing
