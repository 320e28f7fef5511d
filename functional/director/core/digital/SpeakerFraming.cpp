#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "FramerSupport.h"
#include "director/BoundingBox.h"
#include "director/CameraTraits.h"
#include "director/Config.h"
#include "director/CropConstraints.h"
#include "director/DigitalFramer.h"
#include "director/FramingHistory.h"
#include "director/GroupFinder.h"
#include "director/Logger.h"
#include "director/Scene.h"
#include "director/Trigonometry.h"

namespace director::detail {

namespace framer {

StandardCoordinate peopleCenter(std::vector<Person> const& people)
{
    if (people.empty()) {
        return StandardCoordinate(0.0f, 0.0f, 0.0f);
    }
    float azimuth = 0.0f;
    float elevation = 0.0f;
    float distance = 0.0f;
    for (Person const& p : people) {
        azimuth += p.getPosition().azimuth();
        elevation += p.getPosition().elevation();
        distance += p.getPosition().distance();
    }
    if (people.size() >= 2) {
        auto const n = static_cast<float>(people.size());
        azimuth /= n;
        elevation /= n;
        distance /= n;
    }
    return StandardCoordinate(azimuth, elevation, distance);
}

CropConstraints cropConstraintsForPeople(std::vector<Person> const& people, CameraTraits const& camera)
{
    std::vector<CropConstraints> each;
    each.reserve(people.size());
    for (Person const& p : people) {
        each.push_back(p.getCropConstraints(camera, 1.0f));
    }
    return CropConstraints::combine(each);
}

} // namespace framer

using namespace framer;

namespace {

bool holdsPerson(std::vector<Person> const& people, Person const& person)
{
    return std::any_of(people.begin(), people.end(),
                       [&person](Person const& p) { return p.getId() == person.getId(); });
}

} // namespace

Framing DigitalFramer::frameSpeaker() const
{
    Framing result = frameScene();
    std::vector<Person> const speakers = scene_.getActiveSpeakers();
    if (speakers.empty()) {
        if (logDecisions_) {
            result.setDecisionData("active_speaker_not_found", "true");
        }
        return result;
    }
    // A small meeting that the overview already frames well needs no cut.
    if (evaluateSpeakerFraming(result, true, {}) != Good) {
        result = Framing::UNDEFINED();
    }

    float const tilt = roll();
    std::string grouping;
    if (!result.isValid()) {
        auto [text, cluster] = findPeopleCluster(speakers.front());
        grouping = std::move(text);
        bool const holdsAll = std::all_of(speakers.begin(), speakers.end(),
                                          [&people = cluster](Person const& s) { return holdsPerson(people, s); });
        if (cluster.size() > 1 && holdsAll) {
            result = generateFraming(cluster, ClusterCloseUp, config_, videoControl_, tilt, logDecisions_);
            result = avoidCuttingFaces(result, peopleCenter(cluster),
                                       cropConstraintsForPeople(cluster, result.getCameraTraits()).desiredArea);
        }
    }
    if (!result.isValid() || evaluateSpeakerFraming(result, true, {}) != Good) {
        result = generateFraming(speakers, TraditionalCloseUp, config_, videoControl_, tilt, logDecisions_);
        result = avoidCuttingFaces(result, peopleCenter(speakers),
                                   cropConstraintsForPeople(speakers, result.getCameraTraits()).desiredArea);
    }
    result = considerHistoricalFramings(result);

    if (logDecisions_) {
        CameraTraits const& primary = config_.getPrimaryCamera();
        result.setDecisionData("people", formatPeople(scene_.getQualityPeople(), primary));
        if (!grouping.empty()) {
            result.setDecisionData("grouping", grouping);
        }
        result.setDecisionData("crop", formatFraming(result, primary));
        result.setDecisionData("speaker", activeSpeakerIds(scene_));
    }
    return result;
}

std::pair<std::string, std::vector<Person>> DigitalFramer::findPeopleCluster(Person const& person) const
{
    GroupFinder finder(config_, scene_.getQualityPeople(), findPeopleCrop, history_);
    finder.run();

    std::string text;
    if (logDecisions_) {
        text = "[";
        bool firstGroup = true;
        for (auto const& group : finder.get_groups()) {
            text += firstGroup ? "[" : ", [";
            firstGroup = false;
            bool firstPerson = true;
            for (Person const& p : group->get_people()) {
                text += (firstPerson ? "" : ",") + std::to_string(p.getId());
                firstPerson = false;
            }
            text += "]";
        }
        text += "]";
    }

    for (auto const& group : finder.get_groups()) {
        std::vector<Person> people = group->get_people();
        if (people.size() > 1 && holdsPerson(people, person)) {
            return {text, std::move(people)};
        }
    }
    return {text, {}};
}

Framing DigitalFramer::considerHistoricalFramings(Framing const& framing) const
{
    Framing found = history_.findFraming(1200, [&](Framing const& stored) {
        return stored.getFramingType() == framing.getFramingType() &&
               stored.getSubjectIds() == framing.getSubjectIds() && evaluateSpeakerFraming(stored, true, {}) == Good &&
               !isCuttingFace(stored, 0.1f);
    });
    if (!found.isValid()) {
        return framing;
    }
    logger_.internal("Found reusable framing");
    if (logDecisions_) {
        found.clearDecisionData();
        found.setDecisionData("reused", "true");
        found.setDecisionData("crop_before_reuse", formatFraming(framing, config_.getPrimaryCamera()));
    }
    return found;
}

std::vector<Person> DigitalFramer::findConversatingPeople(Person const& person) const
{
    std::vector<Person> result;
    if (std::abs(person.getPose()) < 30) {
        return result;
    }
    BoundingBox const margins = person.getMargins();
    float const limit =
        std::max(narrowestHfov_ * 1.15f, calcConversationCloseupFov(person.getBoundingBox().width(), 0.06f));
    bool const negative = person.getPose() < 0;
    for (Person const& p : scene_.getQualityPeople()) {
        if (std::abs(p.getPose()) < 30 || (p.getPose() < 0) == negative) {
            continue;
        }
        BoundingBox box = p.getMargins();
        box.extendWith(margins);
        if (box.width() <= limit) {
            if (result.empty()) {
                result.push_back(person);
            }
            result.push_back(p);
        }
    }
    return result;
}

} // namespace director::detail
