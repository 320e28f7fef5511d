/*
 * Checks how a close-up is moved or zoomed so that its edges do not cut through a neighbour's
 * face. Each test seats the speaker and one neighbour, builds a close-up on the centre camera,
 * passes it through avoidCuttingFaces() and compares the face cut cost before and after.
 * seatSpeakerAnd() must run first, since closeUp() and desiredArea() read the active speaker from
 * the scene.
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
    // The speaker, and one neighbour at the given azimuth.
    void seatSpeakerAnd(float neighbour)
    {
        // seat() returns ids in seating order, so the front one is the speaker's.
        speakerId =
            seat({{speakerSeat.azimuth, 0, speakerSeat.distance, true}, {neighbour, 0, speakerSeat.distance}}).front();
    }
    // A close-up of the speaker on the centre camera, its centre shifted
    // right by the given sensor distance.
    Framing closeUp(float shift, float width = 0.85f) const
    {
        CameraTraits const& center = config.getCameraById('C');
        SensorPosition const face = detail::getCropConstraints(scene.getActiveSpeakers(), center, 1.0f).facePosition;
        // The centre lies below the face by 0.15 of the width. With width 0.85 and shift 0.1 that
        // is 0.1275 down, and the crop reaches from 0.325 left of the face to 0.525 right of it.
        Crop const crop(SensorPosition(face.x + shift, face.y + 0.15f * width), width,
                        width / center.outputAspectRatio());
        Framing framing(crop, center, TraditionalCloseUp);
        framing.setSubjectIds({speakerId});
        return framing;
    }
    Framing correct(Framing const& f) const { return correct(f, desiredArea(f)); }
    Framing correct(Framing const& f, SensorArea const& area) const
    {
        return framer.avoidCuttingFaces(f, StandardCoordinate(speakerSeat.azimuth, 0, speakerSeat.distance), area);
    }
    // The plain cost of the crop, without the penalty for moving that the framer adds in its
    // search.
    float cost(Framing const& f) const { return scene.faceCutCost(f.toCrop(), f.getCameraTraits(), 0); }
    SensorArea desiredArea(Framing const& f) const
    {
        return detail::getCropConstraints(scene.getActiveSpeakers(), f.getCameraTraits(), 1.0f).desiredArea;
    }

    Seat const speakerSeat{-8, 0, 2.5f, true};
    int speakerId = 0;
};

TEST_F(FaceCutAvoidanceTest, CloseUpMovesOffTheNeighboursFace)
{
    seatSpeakerAnd(1);
    framer.enableFramingDecisionLogging();
    Framing const before = closeUp(0.1f);
    float const costBefore = cost(before);
    // Makes sure that the close-up really cuts the neighbour's face; otherwise the checks below
    // would prove nothing.
    ASSERT_GT(costBefore, 0.7f);

    Framing const after = correct(before);
    EXPECT_FALSE(framer.isCuttingFace(after, 0.1f));
    EXPECT_EQ(after.getCameraId(), 'C');
    EXPECT_EQ(after.getFramingType(), TraditionalCloseUp);
    // A corrected framing loses its subject ids, whereas one that comes back unchanged keeps them.
    EXPECT_TRUE(after.getSubjectIds().empty());
    EXPECT_TRUE(after.toCrop().contains(desiredArea(before), 0.01f));
    auto const data = after.getDecisionData();
    // Compared as text, so the framer has to log the same cost with the same six decimals.
    EXPECT_EQ(data.at("face_cut_cost_before"), fmt::format("{:f}", costBefore));
    // The cost found includes the penalty for moving the crop.
    EXPECT_LT(std::stof(data.at("face_cut_cost")), costBefore);
    EXPECT_EQ(data.count("face_cut_crop_before"), 1u);
}

TEST_F(FaceCutAvoidanceTest, TightNeighbourLowersTheCostAsFarAsItCan)
{
    seatSpeakerAnd(0);
    Framing const before = closeUp(0.1f);
    // The neighbour sits 8 degrees from the speaker instead of 9, so a complete escape is not
    // demanded, just less than half the cost.
    EXPECT_LT(cost(correct(before)), cost(before) / 2);
}

TEST_F(FaceCutAvoidanceTest, FramingThatCutsNoFaceComesBackUnchanged)
{
    seatSpeakerAnd(25);
    framer.enableFramingDecisionLogging();
    Framing before = closeUp(0.0f, 1.3f);
    ASSERT_LT(cost(before), 0.01f);
    // A marker value: it would be lost if the framer rebuilt the framing or logged a new crop.
    before.setDecisionData("crop", "kept");
    Framing const after = correct(before);
    EXPECT_TRUE(after == before);
    EXPECT_EQ(after.getSubjectIds(), before.getSubjectIds());
    auto const data = after.getDecisionData();
    EXPECT_EQ(data.at("crop"), "kept");
    EXPECT_EQ(data.count("face_cut_cost"), 1u);
    // The cost itself is logged even without a correction; the "before" entry appears when the
    // framing was changed.
    EXPECT_EQ(data.count("face_cut_cost_before"), 0u);
}

TEST_F(FaceCutAvoidanceTest, InvalidAreaOnlyComparesZoomVariants)
{
    seatSpeakerAnd(1);
    Framing const before = closeUp(0.1f);
    Framing const after = correct(before, SensorArea());
    // Equality is allowed, because the framing passed in may already be the best of the variants.
    EXPECT_LE(cost(after), cost(before));
    // No search: the centre keeps to the speaker's side of the picture.
    EXPECT_NEAR(after.toCrop().centerX(), before.toCrop().centerX(), 0.1f);
}

} // namespace
} // namespace director::testing
