/*
 * Checks how the framer changes a close-up whose edge runs through a neighbour's face. Each test
 * seats two people, builds a framing at a known offset from the speaker's face and hands it to
 * avoidCuttingFaces() with the speaker's position and the area that must stay visible. The cut
 * cost before and after tells whether the result improved. Seating comes first, because the
 * helpers read the active speakers from the scene.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FramerTestSupport.h"
#include "director/CropConstraints.h"
#include "director/Person.h"

namespace director::testing {
namespace {

class FaceCutAvoidanceTest : public FramerFixture {
protected:
    // A close-up of the first person on the centre camera whose right edge
    // runs through the face of the second.
    Framing cuttingCloseUp(Seat const& speaker, float shift, float width = 0.85f)
    {
        (void)speaker;
        CameraTraits const& center = config.getCameraById('C');
        SensorPosition const face =
            detail::getCropConstraints(scene.getActiveSpeakers(), center, 1.0f).facePosition;
        // The vertical offset grows with the width: 0.15 * 0.85 = 0.1275 for the default. The
        // height follows from the camera's output aspect ratio.
        Crop const crop(SensorPosition(face.x + shift, face.y + 0.15f * width), width,
                        width / center.outputAspectRatio());
        Framing framing(crop, center, TraditionalCloseUp);
        framing.setSubjectIds({speakerId});
        return framing;
    }
    float cost(Framing const& f) const { return scene.faceCutCost(f.toCrop(), f.getCameraTraits(), 0); }
    SensorArea desiredArea(Framing const& f) const
    {
        return detail::getCropConstraints(scene.getActiveSpeakers(), f.getCameraTraits(), 1.0f)
            .desiredArea;
    }

    // Must be set from seat() before cuttingCloseUp() is called, which stores it as the framing's
    // subject.
    int speakerId = 0;
};

TEST_F(FaceCutAvoidanceTest, CloseUpMovesOffTheNeighboursFace)
{
    Seat const speaker{-8, 0, 2.5f, true};
    speakerId = seat({speaker, {1, 0, 2.5f}}).front();
    framer.enableFramingDecisionLogging();
    Framing const before = cuttingCloseUp(speaker, 0.1f);
    float const costBefore = cost(before);
    // Guards the premise: without a real cut the framing would come back unchanged and the checks
    // below would prove nothing.
    ASSERT_GT(costBefore, 0.7f);

    Framing const after =
        framer.avoidCuttingFaces(before, StandardCoordinate(-8, 0, 2.5f), desiredArea(before));
    EXPECT_FALSE(framer.isCuttingFace(after, 0.1f));
    EXPECT_EQ(after.getCameraId(), 'C');
    EXPECT_EQ(after.getFramingType(), TraditionalCloseUp);
    // A moved framing loses its subjects, while one that is returned unchanged keeps them.
    EXPECT_TRUE(after.getSubjectIds().empty());
    EXPECT_TRUE(after.toCrop().contains(desiredArea(before), 0.01f));
    auto const data = after.getDecisionData();
    // The decision data are text, so the expected cost has to be formatted in the same way, with
    // six decimals.
    EXPECT_EQ(data.at("face_cut_cost_before"), fmt::format("{:f}", costBefore));
    // The cost found includes the penalty for moving the crop.
    EXPECT_LT(std::stof(data.at("face_cut_cost")), costBefore);
    EXPECT_EQ(data.count("face_cut_crop_before"), 1u);
}

TEST_F(FaceCutAvoidanceTest, TightNeighbourLowersTheCostAsFarAsItCan)
{
    Seat const speaker{-8, 0, 2.5f, true};
    // The neighbour sits 8 degrees from the speaker instead of 9. The test asks for half the cost
    // here, not for a face that is entirely clear of the edge.
    speakerId = seat({speaker, {0, 0, 2.5f}}).front();
    Framing const before = cuttingCloseUp(speaker, 0.1f);
    Framing const after =
        framer.avoidCuttingFaces(before, StandardCoordinate(-8, 0, 2.5f), desiredArea(before));
    EXPECT_LT(cost(after), cost(before) / 2);
}

TEST_F(FaceCutAvoidanceTest, FramingThatCutsNoFaceComesBackUnchanged)
{
    Seat const speaker{-8, 0, 2.5f, true};
    speakerId = seat({speaker, {25, 0, 2.5f}}).front();
    framer.enableFramingDecisionLogging();
    Framing before = cuttingCloseUp(speaker, 0.0f, 1.3f);
    ASSERT_LT(cost(before), 0.01f);
    // This entry shows that decision data already present survive the call.
    before.setDecisionData("crop", "kept");
    Framing const after =
        framer.avoidCuttingFaces(before, StandardCoordinate(-8, 0, 2.5f), desiredArea(before));
    EXPECT_TRUE(after == before);
    EXPECT_EQ(after.getSubjectIds(), before.getSubjectIds());
    auto const data = after.getDecisionData();
    EXPECT_EQ(data.at("crop"), "kept");
    EXPECT_EQ(data.count("face_cut_cost"), 1u);
    // The cost is logged even when nothing moves, but the "before" entries appear only with a
    // changed crop.
    EXPECT_EQ(data.count("face_cut_cost_before"), 0u);
}

TEST_F(FaceCutAvoidanceTest, InvalidAreaOnlyComparesZoomVariants)
{
    Seat const speaker{-8, 0, 2.5f, true};
    speakerId = seat({speaker, {1, 0, 2.5f}}).front();
    Framing const before = cuttingCloseUp(speaker, 0.1f);
    // A default-constructed area gives the framer no region to keep in view.
    Framing const after =
        framer.avoidCuttingFaces(before, StandardCoordinate(-8, 0, 2.5f), SensorArea());
    EXPECT_LE(cost(after), cost(before));
    // No search: the centre keeps to the speaker's side of the picture.
    EXPECT_NEAR(after.toCrop().centerX(), before.toCrop().centerX(), 0.1f);
}

} // namespace
} // namespace director::testing
