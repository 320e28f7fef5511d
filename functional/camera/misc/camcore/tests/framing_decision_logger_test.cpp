/*
 * Checks the logger that writes a record for each framing decision and asks the detector for a
 * matching snapshot. A marker file in a temporary root switches it on. The tests call the
 * director's listener method directly, then look at the parameters sent to the detector and at the
 * files under /tmp/framing. They also cover the limit on stored entries, the text of a record and
 * symbolic links placed where the logger writes.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "camcore/KorvaneFramingDecisionLogger.h"
#include "client_fixture.h"
#include "director/ProductProfiles.h"

namespace {

using camcoretest::RecordingDirector;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Keeps the parameters in the order they were sent, so a test can compare the whole list or just
// the newest.
struct Parameters : KorvaneDetectorParameters {
    void sendParameter(std::string const& name, std::string const& value) override { sent.emplace_back(name, value); }
    Pairs sent;
};

class FramingDecisionLog : public ::testing::Test {
protected:
    director::Framing framing(Pairs const& data = {}) const
    {
        director::Framing f = director::Framing::fullOverview(director::korvaneConfig().getPrimaryCamera());
        for (auto const& [key, value] : data)
            f.setDecisionData(key, value);
        return f;
    }
    // Only the file's presence counts, its content is empty. It has to exist before the logger is
    // constructed, since that is when the logger registers with the director.
    void enable() { root.write(KorvaneFramingDecisionLogger::MARKER, ""); }
    std::string entry(const char* name) const { return std::string("/tmp/framing/") + name; }

    testsupport::TempSysroot root;
    RecordingDirector director;
    Parameters detector;
};

TEST_F(FramingDecisionLog, WithoutTheMarkerNothingRegistersNothingIsCreatedAndNoSnapshotIsAsked)
{
    root.mkdir("/tmp");
    {
        KorvaneFramingDecisionLogger logger(director, detector);
        EXPECT_EQ(director.listener, nullptr);
    }
    EXPECT_FALSE(root.exists("/tmp/framing"));
    EXPECT_TRUE(detector.sent.empty());
}

TEST_F(FramingDecisionLog, EachDecisionWritesItsRecordAsksForItsSnapshotAndTheHundredthOneBackGoes)
{
    root.mkdir("/tmp");
    enable();
    {
        // The inner scope ends the logger's life before the last check, which expects its
        // destructor to have cleared the director's listener.
        KorvaneFramingDecisionLogger logger(director, detector);
        ASSERT_EQ(director.listener, &logger);
        EXPECT_TRUE(root.exists("/tmp/framing"));

        // The fake detector takes no pictures, so one is put in place by hand to show later that
        // the snapshot goes together with its record.
        root.write(entry("0000.jpg"), "picture");
        logger.onFramingDecision(framing({{"a", "1"}, {"b", "x"}}));
        EXPECT_EQ(detector.sent, (Pairs{{"snapshot", "/tmp/framing/0000.jpg"}}));
        const std::string record = root.read(entry("0000.log"));
        // rfind from position 0 tests for a prefix. The time stamp after it varies, so the rest of
        // the record is searched for separately.
        EXPECT_EQ(record.rfind("{\n\"type\": \"" + framing().getFramingTypeAsString() + "\",\n\"timestamp\": \"", 0),
                  0u)
            << record;
        EXPECT_NE(record.find("\",\n\"a\": 1,\n\"b\": x\n}\n"), std::string::npos) << record;
        struct stat file {};
        ASSERT_EQ(stat(root.path(entry("0000.log")).c_str(), &file), 0);
        EXPECT_EQ(file.st_mode & 0777, 0600u);

        // Decisions 1 to 99 bring the total to a hundred entries, 0000 to 0099, and all may stay.
        // The next one writes 0100 and removes 0000, while 0001 remains.
        for (int n = 1; n < 100; ++n)
            logger.onFramingDecision(framing());
        EXPECT_TRUE(root.exists(entry("0000.log")));
        logger.onFramingDecision(framing());
        EXPECT_FALSE(root.exists(entry("0000.log")));
        EXPECT_FALSE(root.exists(entry("0000.jpg")));
        EXPECT_TRUE(root.exists(entry("0001.log")));
        EXPECT_TRUE(root.exists(entry("0100.log")));
        EXPECT_EQ(detector.sent.back(), (std::pair<std::string, std::string>{"snapshot", "/tmp/framing/0100.jpg"}));
    }
    EXPECT_EQ(director.listener, nullptr);
}

TEST_F(FramingDecisionLog, WithoutDecisionDataAnEmptyLineFollowsTheTimeStamp)
{
    EXPECT_EQ(KorvaneFramingDecisionLogger::decisionRecord(framing(), "2026-01-02 03:04:05"),
              "{\n\"type\": \"" + framing().getFramingTypeAsString() +
                  "\",\n\"timestamp\": \"2026-01-02 03:04:05\",\n\n}\n");
}

TEST_F(FramingDecisionLog, LinksPlantedInTmpAreNotFollowed)
{
    root.mkdir("/tmp");
    root.write("/config/victim", "keep");
    enable();
    // A link in place of an entry.
    root.mkdir("/tmp/framing");
    // 0000.log is the name the first decision uses, so following the link would overwrite the
    // victim's "keep".
    ASSERT_EQ(symlink(root.path("/config/victim").c_str(), root.path(entry("0000.log")).c_str()), 0);
    {
        KorvaneFramingDecisionLogger logger(director, detector);
        logger.onFramingDecision(framing({{"a", "1"}}));
    }
    EXPECT_EQ(root.read("/config/victim"), "keep");

    // A link in place of the directory.
    ASSERT_EQ(system(("rm -rf " + root.path("/tmp/framing")).c_str()), 0);
    // The target directory really exists, so a logger that followed the link could create its
    // record there; a missing 0000.log therefore shows that it did not.
    root.mkdir("/config/elsewhere");
    ASSERT_EQ(symlink(root.path("/config/elsewhere").c_str(), root.path("/tmp/framing").c_str()), 0);
    {
        KorvaneFramingDecisionLogger logger(director, detector);
        logger.onFramingDecision(framing({{"a", "1"}}));
    }
    EXPECT_FALSE(root.exists("/config/elsewhere/0000.log"));
}

} // namespace
