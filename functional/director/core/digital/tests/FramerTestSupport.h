// A tracked room, a video control that accepts what it is told to and a
// framer over them, on the product's four cameras.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../../tracking/tests/TrackingTestSupport.h"
#include "director/DigitalFramer.h"
#include "director/FramingHistory.h"
#include "director/PresetHolder.h"
#include "director/ProductProfiles.h"
#include "director/RuleBasedTracker.h"
#include "director/VideoControl.h"

namespace director::testing {

struct StubVideoControl : VideoControl {
    std::function<bool(Framing const&)> applicable = [](Framing const&) { return true; };

    void setFraming(Framing const&) override {}
    void setRegionsOfInterest(std::vector<RegionOfInterest> const&) override {}
    bool isApplicable(Framing const& framing) override { return applicable(framing); }
    void setSecondaryFraming(Framing const&) override {}
};

struct Seat {
    float azimuth;
    float elevation;
    float distance;
    bool speaking = false;
};

class FramerFixture : public ::testing::Test {
protected:
    FramerFixture() : presets(logger), framer(scene, config, logger, history, video, presets) {}

    // Seats people who are tracked well enough to be framed.
    std::vector<int> seat(std::vector<Seat> const& seats)
    {
        std::vector<int> ids;
        for (Seat const& s : seats) {
            detail::Person p(StandardCoordinate(s.azimuth, s.elevation, s.distance), 0.9f);
            p.setImportant(true);
            if (s.speaking) {
                p.setActiveSpeakerState(detail::ActiveSpeakerState::Speaking);
            }
            ids.push_back(p.getId());
            scene.addPerson(p);
        }
        settle();
        return ids;
    }

    // Past the warm-up in which the tracker's data do not count as good.
    void settle()
    {
        while (scene.getTickNumber() < 100) {
            scene.tick();
        }
    }

    // The face position of a person on the framing's sensor.
    SensorPosition onSensor(Framing const& f, Seat const& s) const
    {
        return StandardCoordinate(s.azimuth, s.elevation, s.distance).toSensorPosition(f.getCameraTraits());
    }

    Config const& config = korvaneConfig();
    RecordingLogger logger;
    detail::RuleBasedTracker scene;
    FramingHistory history;
    StubVideoControl video;
    detail::PresetHolder presets;
    detail::DigitalFramer framer;
};

} // namespace director::testing
