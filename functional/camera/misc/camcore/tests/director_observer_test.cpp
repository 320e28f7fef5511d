#include <vector>

#include <gtest/gtest.h>

#include "camcore/KorvaneDirectorLogger.h"
#include "camcore/KorvaneDirectorStateObserver.h"
#include "eventlog/capture.h"
#include "log_once.h"

namespace {

struct Reports {
    std::vector<Velka::DirectorState> seen;
    KorvaneDirectorStateObserver::Reporter reporter()
    {
        return [this](Velka::DirectorState s) { seen.push_back(s); };
    }
};

TEST(DirectorStateObserver, StatesBeforeTheReporterAreOnlyStoredAndTheNewReporterLearnsTheLastOne)
{
    KorvaneDirectorStateObserver observer;
    observer.switched_state(director::State::Widescope);
    observer.switched_state(director::State::Closeup);
    Reports reports;
    observer.setReporter(reports.reporter());
    ASSERT_EQ(reports.seen, std::vector{Velka::DirectorState::closeup});

    observer.switched_state(director::State::StickyPreset);
    observer.switched_state(director::State::LocalOverview);
    EXPECT_EQ(reports.seen, (std::vector{Velka::DirectorState::closeup, Velka::DirectorState::sticky_preset,
                                         Velka::DirectorState::local_overview}));
}

TEST(DirectorStateObserver, EveryDirectorStateMapsOntoTheVelkaStateOfTheSameNumber)
{
    for (int s = 0; s <= 4; ++s)
        EXPECT_EQ(static_cast<int>(toVelkaDirectorState(static_cast<director::State>(s))), s);
}

TEST(DirectorLogger, DirectorLinesGoToTheDirectorModuleWithDebugAtLevelOneAndNoInternalTrace)
{
    camcoretest::initLogOnce();
    evlog::Capture cap;
    const KorvaneDirectorLogger logger;
    const director::Logger& base = logger;
    int faces = 3;
    base.print_debug("tick {}", fmt::format_args(fmt::make_format_args(faces)));
    base.print_info("state {}", fmt::format_args(fmt::make_format_args(faces)));
    base.print_internal("internal {}", fmt::format_args(fmt::make_format_args(faces)));
    const std::string text = cap.text();
    EXPECT_NE(text.find("Director[1]: tick 3"), std::string::npos) << text;
    EXPECT_NE(text.find("state 3"), std::string::npos) << text;
    EXPECT_EQ(text.find("internal"), std::string::npos) << text;
}

} // namespace
