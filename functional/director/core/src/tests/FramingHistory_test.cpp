/*
 * Checks which framings the history keeps and what it answers from them. A stored framing gets the
 * tick set last, so the tests call setTickNumber() before storeFraming(). Entries run from newest
 * to oldest, and a new one can push out the oldest, an equal one or one for the same place.
 * Queries by age, overlap or pair of people work on these entries; the pair query also uses a
 * cache, so its answer depends on what was stored or asked before.
 */
#include "director/FramingHistory.h"

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "TestCameras.h"
#include "director/CameraTraits.h"

namespace director {
namespace {

using fixtures::pinhole;
using fixtures::tele;

using detail::Participant;

// The width is fixed at 20 degrees and the elevation at 0, so framings differ by azimuth,
// subjects, type and camera.
Framing framing(float azimuth, std::vector<int> const& subjects = {}, FramingType type = TraditionalCloseUp,
                CameraTraits const& camera = pinhole())
{
    Framing f(CameraCoordinate(azimuth, 0, 3), 20, camera, type, 0);
    f.setSubjectIds(subjects);
    return f;
}

auto const any = [](Framing const&) { return true; };

TEST(FramingHistory, EmptyHistory)
{
    FramingHistory history;
    EXPECT_FALSE(history.findFraming(-1, any).isValid());
    // The first query builds the cache. With no close-up to find, the cached pair is -1 and -1,
    // which is what the next query matches.
    EXPECT_FALSE(history.hasBeenFramedTogether(1, 2));
    // The cache now counts as built.
    EXPECT_TRUE(history.hasBeenFramedTogether(-1, -1));
    EXPECT_FALSE(history.isInHistory(framing(0)));
}

TEST(FramingHistory, KeepsTheNewest32)
{
    FramingHistory history;
    for (int i = 0; i < 40; ++i) {
        history.setTickNumber(i);
        history.storeFraming(framing(static_cast<float>(i)), Participant::INVALID());
    }
    // Ticks 0 to 39 were stored, so the newest 32 are 8 to 39. The framings are a degree apart and
    // have no valid participant, so none replaces another.
    ASSERT_EQ(history.entries().size(), 32u);
    EXPECT_EQ(history.entries().front().tick, 39);
    EXPECT_EQ(history.entries().back().tick, 8);
    EXPECT_TRUE(history.isInHistory(framing(8)));
    EXPECT_FALSE(history.isInHistory(framing(7)));
}

TEST(FramingHistory, AnEqualFramingMovesToTheFront)
{
    FramingHistory history;
    history.setTickNumber(1);
    history.storeFraming(framing(0), Participant::INVALID());
    history.setTickNumber(2);
    history.storeFraming(framing(5), Participant::INVALID());
    history.setTickNumber(3);
    // Within a thousandth of a degree of the first framing, so it counts as equal. The entry takes
    // over the new angle as well as the new tick.
    history.storeFraming(framing(0.0004f), Participant::INVALID());
    ASSERT_EQ(history.entries().size(), 2u);
    EXPECT_EQ(history.entries().front().tick, 3);
    EXPECT_EQ(history.entries().front().framing.getAzimuth(), 0.0004f);
}

TEST(FramingHistory, AFramingForTheSamePlaceReplacesTheOldOne)
{
    FramingHistory history;
    Participant const speaker(StandardCoordinate(10, 0, 3), std::chrono::milliseconds(500), 0.8f, 1);
    Participant const nearby(StandardCoordinate(11, 0, 2), std::chrono::milliseconds(500), 0.8f, 2);
    history.storeFraming(framing(10), speaker);
    history.storeFraming(framing(10, {}, TraditionalCloseUp, tele()), speaker);
    // One degree beside the speaker still counts as the same place, even at another distance. It
    // replaces the framing of the same camera, while the one from the tele camera stays.
    history.storeFraming(framing(12), nearby);
    ASSERT_EQ(history.entries().size(), 2u);
    EXPECT_EQ(history.entries().front().framing.getAzimuth(), 12.0f);
    EXPECT_EQ(history.entries().back().framing.getCameraId(), 'R');
    EXPECT_EQ(history.entries().front().position, StandardCoordinate(11, 0, 2));
}

TEST(FramingHistory, FindByAgeAndCondition)
{
    FramingHistory history;
    history.setTickNumber(90);
    history.storeFraming(framing(-10, {}, FullOverview), Participant::INVALID());
    history.setTickNumber(95);
    history.storeFraming(framing(10), Participant::INVALID());
    history.setTickNumber(100);
    auto overview = [](Framing const& f) { return f.getFramingType() == FullOverview; };
    // The overview is 100 - 90 = 10 ticks old, so an age limit of 10 still finds it and 9 does
    // not. A limit of -1 means any age, and the search returns the newest match.
    EXPECT_EQ(history.findFraming(10, overview).getAzimuth(), -10.0f);
    EXPECT_FALSE(history.findFraming(9, overview).isValid());
    EXPECT_EQ(history.findFraming(-1, any).getAzimuth(), 10.0f);
    // The newest entry is already 5 ticks old.
    EXPECT_EQ(history.findFraming(4, any).isValid(), false);
}

TEST(FramingHistory, LargeOverlapOnlyWithTheSameCamera)
{
    FramingHistory history;
    history.storeFraming(framing(0, {}, TraditionalCloseUp, tele()), Participant::INVALID());
    Framing const wider(CameraCoordinate(0, 0, 3), 30, pinhole(), Manual, 0);
    EXPECT_FALSE(history.largeOverlapWithStoredFraming(wider));
    history.storeFraming(framing(0), Participant::INVALID());
    EXPECT_TRUE(history.largeOverlapWithStoredFraming(wider));
    // The central 80 % of a 20-degree framing spans 16 degrees.
    EXPECT_TRUE(history.largeOverlapWithStoredFraming(Framing(CameraCoordinate(0, 0, 3), 16.2f, pinhole(), Manual, 0)));
    EXPECT_FALSE(
        history.largeOverlapWithStoredFraming(Framing(CameraCoordinate(0, 0, 3), 15.8f, pinhole(), Manual, 0)));
    // This one spans -7 to 23 degrees and so misses the left end of the stored framing's central
    // part, -8 to 8.
    EXPECT_FALSE(history.largeOverlapWithStoredFraming(Framing(CameraCoordinate(8, 0, 3), 30, pinhole(), Manual, 0)));
}

TEST(FramingHistory, PeopleFramedTogether)
{
    FramingHistory history;
    history.storeFraming(framing(-20, {1, 2, 3}, FullOverview), Participant::INVALID());
    // Being together in an overview does not count, since it shows everybody anyway.
    EXPECT_FALSE(history.hasBeenFramedTogether(1, 2));

    history.storeFraming(framing(0, {3, 5}), Participant::INVALID());
    EXPECT_TRUE(history.hasBeenFramedTogether(5, 3));
    EXPECT_TRUE(history.hasBeenFramedTogether(3, 5));

    // Alone, or in an overview: nothing changes.
    history.storeFraming(framing(4, {3}), Participant::INVALID());
    // Widescope is treated like an overview here, so 3 and 7 do not become a pair.
    history.storeFraming(framing(-30, {3, 7}, Widescope), Participant::INVALID());
    EXPECT_TRUE(history.hasBeenFramedTogether(3, 5));

    // 3 with someone else more recently.
    history.storeFraming(framing(8, {3, 7}), Participant::INVALID());
    EXPECT_FALSE(history.hasBeenFramedTogether(3, 5));
    EXPECT_TRUE(history.hasBeenFramedTogether(7, 3));
    // With a real pair in the cache, -1 and -1 no longer match, unlike in the empty history.
    EXPECT_FALSE(history.hasBeenFramedTogether(-1, -1));

    // Clearing must drop the cached pair too, not just the entries.
    history.clear();
    EXPECT_FALSE(history.hasBeenFramedTogether(3, 7));
    EXPECT_TRUE(history.entries().empty());
}

TEST(FramingHistory, OldCloseUpsStopCountingWhenTheCacheIsRebuilt)
{
    FramingHistory history;
    history.setTickNumber(0);
    history.storeFraming(framing(0, {3, 5}), Participant::INVALID());
    EXPECT_TRUE(history.hasBeenFramedTogether(3, 5));
    // A built cache keeps the pair however many ticks pass.
    history.setTickNumber(12001);
    EXPECT_TRUE(history.hasBeenFramedTogether(3, 5));
    // Storing another close-up makes the cache be rebuilt. The pair's framing is now 12001 ticks
    // old and is left out.
    history.storeFraming(framing(10), Participant::INVALID());
    EXPECT_FALSE(history.hasBeenFramedTogether(3, 5));

    FramingHistory atLimit;
    atLimit.setTickNumber(0);
    atLimit.storeFraming(framing(0, {3, 5}), Participant::INVALID());
    // An age of exactly 12000 ticks still counts after the rebuild.
    atLimit.setTickNumber(12000);
    atLimit.storeFraming(framing(10), Participant::INVALID());
    EXPECT_TRUE(atLimit.hasBeenFramedTogether(3, 5));
}

} // namespace
} // namespace director
