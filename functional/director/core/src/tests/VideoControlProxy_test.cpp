/*
 * Checks that the proxy records a framing before forwarding it and passes the other calls on,
 * using a fake target that stores its input and can throw on request. Every test gets a fresh
 * camera, fake and proxy from the fixture, so no history or stored framing carries over.
 */
#include "director/VideoControlProxy.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "TestCameras.h"

namespace director::detail {
namespace {

// Takes framings until told to refuse, and keeps what it was given.
struct FakeVideoControl : VideoControl {
    std::vector<Framing> framings;
    std::vector<Framing> secondary;
    std::vector<size_t> roiCounts;
    bool refuse = false;

    void setFraming(Framing const& f) override
    {
        // Throws before storing, so a refused framing leaves no trace in framings.
        if (refuse)
            throw std::runtime_error("refused");
        framings.push_back(f);
    }
    void setRegionsOfInterest(std::vector<RegionOfInterest> const& rois) override { roiCounts.push_back(rois.size()); }
    void setSecondaryFraming(Framing const& f) override { secondary.push_back(f); }
};

struct VideoControlProxyTest : ::testing::Test {
    CameraTraits const camera = fixtures::pinholeBuilder().build();
    FakeVideoControl target;
    // Bound to target, which therefore has to stay declared above it.
    VideoControlProxy proxy{target};

    Framing zoomed(float zoom) const
    {
        Framing f = Framing::fullOverview(camera);
        f.zoomTo(zoom);
        return f;
    }
};

TEST_F(VideoControlProxyTest, FramingsAreRecordedInTheHistoryBeforeTheTargetSeesThem)
{
    EXPECT_FALSE(proxy.getFraming().isValid());
    EXPECT_TRUE(proxy.getFramingHistory().entries().empty());

    Framing const a = zoomed(1.0f), b = zoomed(2.0f);
    proxy.getFramingHistory().setTickNumber(5);
    proxy.setFraming(a);
    proxy.getFramingHistory().setTickNumber(6);
    // The target refuses b, yet b must already be current and in the history when the exception
    // gets out. Recording after forwarding would fail the checks below.
    target.refuse = true;
    EXPECT_THROW(proxy.setFraming(b), std::runtime_error);

    EXPECT_EQ(proxy.getFraming(), b);
    auto const& entries = proxy.getFramingHistory().entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.front().framing, b); // newest first
    EXPECT_EQ(entries.front().tick, 6);
    EXPECT_FALSE(entries.front().position.valid()); // made for nobody
    EXPECT_EQ(entries.back().framing, a);
    EXPECT_EQ(entries.back().tick, 5);
    EXPECT_EQ(target.framings, std::vector<Framing>{a});
}

TEST_F(VideoControlProxyTest, SecondaryFramingsLeaveTheCurrentFramingAndTheHistoryAlone)
{
    Framing const a = zoomed(1.0f), side = zoomed(1.5f);
    proxy.setFraming(a);
    proxy.setSecondaryFraming(side);
    EXPECT_EQ(proxy.getSecondaryFraming(), side);
    EXPECT_EQ(proxy.getFraming(), a);
    // The one entry comes from setFraming(a); the secondary framing adds none.
    EXPECT_EQ(proxy.getFramingHistory().entries().size(), 1u);
    EXPECT_EQ(target.secondary, std::vector<Framing>{side});
}

TEST_F(VideoControlProxyTest, QueriesGoToTheTargetWithItsDefaults)
{
    proxy.setRegionsOfInterest(std::vector<RegionOfInterest>(3));
    EXPECT_EQ(target.roiCounts, std::vector<size_t>{3});
    // The fake overrides neither of the two queries, so the answers are the defaults of
    // VideoControl.
    EXPECT_TRUE(proxy.isApplicable(Framing::UNDEFINED()));
    EXPECT_FALSE(proxy.getStoredPosition().isValid());
}

} // namespace
} // namespace director::detail
