// voicefollow-sim: the speaker-tracking service on "/run/voicefollow" under
// the system root, reporting where a scenario's talkers are heard.
#include <utility>

#include "detection_peers/StandInMain.h"
#include "detection_peers/VoiceFollowStandIn.h"
#include "kvpath/sysroot.h"

int main(int argc, char** argv)
{
    return detection_peers::standInMain(
        "voicefollow-sim", argc, argv,
        [](socklib::Listener& listener, scenario::ScenarioPlayer const& player, detection_peers::ScenarioClock::Now now,
           detection_peers::ScenarioClock::Time start) {
            auto service = std::make_shared<detection_peers::VoiceFollowStandIn>(
                listener, kvpath::sysroot_path(detection_peers::VoiceFollowStandIn::PATH), player, std::move(now),
                start);
            service->start();
            return detection_peers::Started(service);
        });
}
