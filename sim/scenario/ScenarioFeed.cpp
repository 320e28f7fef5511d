/*
 * Plays a scenario to the director in the scheduler's time. Three sources, for faces, motion and
 * audio, each keep at most one pending event, which samples the player at the elapsed time, hands
 * the result to the director and books the next event. start() sets the zero that elapsed() counts
 * from, and stop(), which the destructor also calls, withdraws whatever is pending.
 */
#include "scenario/ScenarioFeed.h"

#include "director/Director.h"
#include "director/Scheduler.h"

namespace scenario {

ScenarioFeed::ScenarioFeed(ScenarioPlayer const& player, director::Scheduler& scheduler, director::Director& director,
                           std::vector<director::CameraTraits const*> const& cameras, Timing timing)
    : player_(player), scheduler_(scheduler), director_(director), timing_(timing)
{
    // The traits are kept by pointer and must outlive the feed.
    for (director::CameraTraits const* camera : cameras)
        cameras_.push_back(Camera{camera, director::Framing::fullOverview(*camera)});
    faces_.period = timing_.facePeriod;
    faces_.deliver = [this](Time t) {
        for (Camera const& camera : cameras_)
            director_.onFaceDetect(player_.faces(t, *camera.traits));
    };
    motion_.period = timing_.motionPeriod;
    motion_.deliver = [this](Time t) {
        for (Camera const& camera : cameras_) {
            director::BitGrid const grid = player_.motion(t, *camera.traits);
            // The player returns a default grid for a camera without motion columns or rows; only
            // valid grids are reported.
            if (grid.is_valid())
                director_.onMotionReport(grid, camera.motionFraming);
        }
    };
    audio_.period = timing_.audioPeriod;
    audio_.deliver = [this](Time t) {
        std::optional<AudioSample> sample = player_.audio(t);
        if (sample)
            director_.on_incoming_audio_tracking_data(&sample->estimate, sample->fdVad, sample->tdVad, sample->se,
                                                      sample->feVad, sample->camMoving, sample->ud);
    };
}

ScenarioFeed::ScenarioFeed(ScenarioPlayer const& player, director::Scheduler& scheduler, director::Director& director,
                           director::CameraTraits const& camera)
    : ScenarioFeed(player, scheduler, director, {&camera}, Timing())
{
}

ScenarioFeed::~ScenarioFeed()
{
    stop();
}

void ScenarioFeed::start()
{
    // Without this a second start would leave two chains of events per source.
    stop();
    start_ = scheduler_.now();
    arm(faces_, timing_.faceOffset);
    arm(motion_, timing_.motionOffset);
    arm(audio_, timing_.audioOffset);
}

void ScenarioFeed::stop()
{
    withdraw(faces_);
    withdraw(motion_);
    withdraw(audio_);
}

ScenarioFeed::Time ScenarioFeed::elapsed() const
{
    return std::chrono::duration_cast<Time>(scheduler_.now() - start_);
}

void ScenarioFeed::arm(Source& source, Time delay)
{
    // The event refers to this feed and its source, so neither may go away while it is pending.
    source.pending = scheduler_.schedule_cancelable(
        [this, &source] {
            Time const t = elapsed();
            // The end is exclusive: with a duration of 60 s, an event at 60000 ms delivers nothing
            // and its source falls silent.
            if (t >= player_.duration()) {
                source.pending.reset();
                return;
            }
            source.deliver(t);
            arm(source, source.period);
        },
        delay);
}

void ScenarioFeed::withdraw(Source& source)
{
    if (source.pending) {
        scheduler_.cancel_event(*source.pending);
        source.pending.reset();
    }
}

} // namespace scenario
