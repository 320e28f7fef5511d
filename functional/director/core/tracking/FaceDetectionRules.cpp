/*
 * Assigns a batch of face detections to people in three stages that share one list. The first
 * follows faces by their current id, the second gives leftover detections to people without a
 * face, and the third turns the remaining strong ones into new people. The first two erase what
 * they use and mark the person as detected, so the stages must run in this order or one face could
 * end up on two people.
 */
#include "director/FaceDetectionRules.h"

#include <algorithm>
#include <cstdlib>

#include "director/Trigonometry.h"

namespace director::detail {

namespace {

// Detections reach the rules with their confidence capped at 1000.
int faceConfidence(ObjectDetection const& d)
{
    return static_cast<int>(d.getScore());
}

} // namespace

void UpdateTrackedFaces::onFaceDetect(std::vector<ObjectDetectionGlobal>& detections, int tick,
                                      std::vector<Person>& people)
{
    for (Person& person : people) {
        auto it = std::find_if(detections.begin(), detections.end(), [&](ObjectDetectionGlobal const& d) {
            return d.getDetection().getId() == person.getFaceId();
        });
        if (it == detections.end()) {
            // Leaves the person open to UpdateLostFaces, which passes over people whose face is
            // detected.
            person.setFaceNotDetected(tick);
            continue;
        }
        ObjectDetection const& d = it->getDetection();
        person.updatePosition(it->getPosition(), 0.1f);
        int const pose = normalizePose(d.getPose());
        if (parameters_.headDetector || std::abs(pose) <= 90) {
            person.updatePose(pose, 0.3f);
        } else {
            // A face seen from far aside is more likely a misjudged frontal one.
            person.updatePose(0, 0.05f);
        }
        // A repeat marked unchanged is no fresh evidence, so it counts with confidence 0.
        person.setFaceDetected(d.getId(), d.isUnchanged() ? 0 : faceConfidence(d), tick);
        // Has to come last, because d refers into the element being erased.
        detections.erase(it);
    }
}

void UpdateLostFaces::onFaceDetect(std::vector<ObjectDetectionGlobal>& detections, int tick,
                                   std::vector<Person>& people)
{
    for (auto it = detections.begin(); it != detections.end();) {
        int const id = it->getDetection().getId();
        Person* chosen = nullptr;
        bool idMatch = false;
        float best = 0.0f;
        for (Person& person : people) {
            if (person.isFaceDetected()) {
                continue;
            }
            // A matching earlier id ends the search and overrides any better position match found
            // so far.
            if (person.getPreviousFaceId() == id) {
                chosen = &person;
                idMatch = true;
                break;
            }
            float const m = person.positionMatch(it->getPosition());
            if (m > best) {
                best = m;
                chosen = &person;
            }
        }
        // best starts at 0, so even a match of 0.005 has set chosen; it is dropped here. An id
        // match is exempt because best may still be 0.
        if (!idMatch && !(best > 0.01f)) {
            chosen = nullptr;
        }
        if (chosen == nullptr) {
            ++it;
            continue;
        }
        ObjectDetection const& d = it->getDetection();
        chosen->updatePosition(it->getPosition(), 0.1f);
        chosen->setPose(d.getPose());
        // Also takes the person out of the running for the remaining detections of this batch.
        chosen->setFaceDetected(id, faceConfidence(d), tick);
        it = detections.erase(it);
    }
}

void AddPersonFromFace::onFaceDetect(std::vector<ObjectDetectionGlobal>& detections, int tick,
                                     std::vector<Person>& people)
{
    for (ObjectDetectionGlobal const& d : detections) {
        ObjectDetection const& source = d.getDetection();
        // 510 is the lowest score that can create a person.
        if (!(source.getScore() > 509u)) {
            continue;
        }
        Person person(d.getPosition(), 0.0f);
        person.setFaceDetected(source.getId(), faceConfidence(source), tick);
        person.setPose(source.getPose());
        StandardCoordinate const& at = person.getPosition();
        // Someone known by body alone takes over the face if it lies within one face width, as an
        // angle at the body's distance. Otherwise the same person would be added twice.
        auto body = std::find_if(people.begin(), people.end(), [&](Person const& p) {
            return !p.isFaceDetected() && p.isBodyDetected() &&
                   p.getPosition().angularDistance(at) < calcFaceAngularWidth(p.getPosition().distance());
        });
        if (body != people.end()) {
            body->setFaceDetected(source.getId(), faceConfidence(source), tick);
            body->setPosition(d.getPosition());
            continue;
        }
        addPerson(person, tick, people);
    }
}

void AddPersonFromFace::addPerson(Person const& person, int tick, std::vector<Person>& people)
{
    // Tested first, so when the cap refuses the newcomer the existing tracks stay untouched as
    // well.
    if (!cap_.admits(people)) {
        return;
    }
    if (parameters_.headDetector) {
        removeLostTrack(tick, people);
    }
    people.push_back(person);
}

// Lowers the confidence of a track that the new person probably replaces; it does not erase it.
// This needs one to three people and exactly one recent loss, as two would leave open which of
// them is meant.
void AddPersonFromFace::removeLostTrack(int tick, std::vector<Person>& people)
{
    if (people.empty() || people.size() > 3) {
        return;
    }
    Person* candidate = nullptr;
    int candidates = 0;
    for (Person& p : people) {
        bool const lost = !p.isFaceDetected() || p.getFaceConfidence() <= 0.0f;
        // At tick 100 a face last seen at tick 80 still counts as recent, one from 79 does not.
        if (lost && tick - p.getLastFaceTick() <= 20) {
            candidate = &p;
            ++candidates;
        }
    }
    if (candidates == 1 && candidate->getConfidence() > 0.1f) {
        candidate->setConfidence(0.1f);
    }
}

} // namespace director::detail
