// The worst single framing decision: a forced speaker change with a full
// framing history and a close-up that cuts a neighbour's face, for 4, 16 and
// 32 people seated in rows.
#include <benchmark/benchmark.h>

#include <vector>

#include "director/DigitalFramer.h"
#include "director/FramingHistory.h"
#include "director/Logger.h"
#include "director/Participant.h"
#include "director/PresetHolder.h"
#include "director/ProductProfiles.h"
#include "director/RuleBasedTracker.h"
#include "director/VideoControl.h"

namespace {

using namespace director;
using namespace director::detail;

struct QuietLogger : Logger {
    void print_error(std::string_view, fmt::format_args&&) const override {}
    void print_info(std::string_view, fmt::format_args&&) const override {}
    void print_debug(std::string_view, fmt::format_args&&) const override {}
    void print_internal(std::string_view, fmt::format_args&&) const override {}
};

struct AcceptingVideoControl : VideoControl {
    void setFraming(Framing const&) override {}
    void setRegionsOfInterest(std::vector<RegionOfInterest> const&) override {}
    void setSecondaryFraming(Framing const&) override {}
};

// Rows of eight, shoulder to shoulder, so that every close-up cuts a face;
// the speaker sits in the middle of the front row.
void seatRoom(RuleBasedTracker& room, int count)
{
    for (int i = 0; i < count; ++i) {
        int const row = i / 8;
        float const azimuth = -21.0f + 6.0f * static_cast<float>(i % 8) + 3.0f * (row % 2);
        Person p(StandardCoordinate(azimuth, -2.0f, 2.0f + 1.2f * static_cast<float>(row)), 0.9f);
        p.setImportant(true);
        if (i == 3) {
            p.setActiveSpeakerState(ActiveSpeakerState::Speaking);
        }
        room.addPerson(p);
    }
    while (room.getTickNumber() < 100) {
        room.tick();
    }
}

void BM_ForcedSpeakerChange(benchmark::State& state)
{
    QuietLogger logger;
    RuleBasedTracker room;
    seatRoom(room, static_cast<int>(state.range(0)));
    FramingHistory history;
    AcceptingVideoControl video;
    PresetHolder presets(logger);
    DigitalFramer framer(room, korvaneConfig(), logger, history, video, presets);
    framer.enableFramingDecisionLogging();

    // A full history of near misses for the same people: every entry is
    // evaluated and none is reused.
    Framing const fresh = framer.frameSpeaker();
    for (int i = 0; i < 32; ++i) {
        Framing stale(fresh.getCenter().move(2.0f + 0.5f * static_cast<float>(i), 0.0f, 0.0f),
                      fresh.getHorizontalFieldOfView(), fresh.getCameraTraits(), fresh.getFramingType(), 0.0f);
        stale.setSubjectIds(fresh.getSubjectIds());
        history.setTickNumber(i);
        history.storeFraming(stale, Participant());
    }

    for (auto _ : state) {
        benchmark::DoNotOptimize(framer.frameSpeaker());
    }
}
BENCHMARK(BM_ForcedSpeakerChange)->Arg(4)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
