// facedetect-sim: the face-detection service on "/run/facedetect" under the
// system root, reporting a scenario's faces and motion.
#include <utility>

#include "detection_peers/FaceDetectStandIn.h"
#include "detection_peers/StandInMain.h"
#include "director/ProductProfiles.h"
#include "kvpath/sysroot.h"

int main(int argc, char** argv)
{
    return detection_peers::standInMain(
        "facedetect-sim", argc, argv,
        [](socklib::Listener& listener, scenario::ScenarioPlayer const& player, detection_peers::ScenarioClock::Now now,
           detection_peers::ScenarioClock::Time start) {
            // The camera the detector looks through, as the camera itself
            // configures it.
            director::mutableKorvaneConfig().loadFromFile();
            auto service = std::make_shared<detection_peers::FaceDetectStandIn>(
                listener, kvpath::sysroot_path(detection_peers::FaceDetectStandIn::PATH), player,
                director::korvaneConfig().getPrimaryCamera(), std::move(now), start);
            service->start();
            return detection_peers::Started(service);
        });
}
