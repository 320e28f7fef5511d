#include "director/FaceLabelRules.h"

#include <algorithm>

#include <fmt/format.h>

#include "director/Logger.h"
#include "director/Person.h"

namespace director::detail {

void UpdateFaceRecStatus::onFaceRecStatus(int tick, int faceId, FaceRecognitionStatus status,
                                          std::vector<Person>& people)
{
    for (Person& p : people) {
        if (status == ReRecognize)
            p.setFaceRecStatus(-1, ReRecognize);
        else if (p.getFaceId() == faceId)
            p.setFaceRecStatus(tick, status);
    }
}

int UpdateFaceRecStatus::retryInterval(int attempts) const
{
    if (attempts <= 2)
        return 50;
    if (attempts == 3)
        return 100;
    if (attempts == 4)
        return 200;
    if (attempts == 5)
        return 300;
    return 1200;
}

bool UpdateFaceRecStatus::faceRecNeeded(int tick, Person const& person) const
{
    if (person.getFaceId() == -1 || person.getConfidence() < 0.2f)
        return false;
    int const since = tick - person.getLastFaceRecStatusTick();
    switch (person.getFaceRecStatus()) {
    case NotRequested: return true;
    case NeedMoreData:
    case NoMatch: return since >= retryInterval(person.getFaceRecAttempts());
    case RecognitionError: return since >= 300;
    default: return false;
    }
}

void UpdateFaceRecStatus::onTick(int tick, std::vector<Person>& people)
{
    if (!service_)
        return;
    for (Person& p : people) {
        if (!faceRecNeeded(tick, p) || !service_->request_face_recognition(p.getFaceId()))
            continue;
        int const faceId = p.getFaceId();
        logger_.print_debug("UpdateFaceRecStatus: Requested recognition of face {}",
                            fmt::format_args(fmt::make_format_args(faceId)));
        p.setFaceRecStatus(tick, Pending);
    }
}

void RemovePersonDuplicates::onFaceLabel(int, FaceLabel const& label, std::vector<Person>& people)
{
    // A label without a user names nobody: it must not empty the room of
    // every other person who has no user either.
    if (label.userId.empty())
        return;
    people.erase(std::remove_if(people.begin(), people.end(),
                                [&](Person const& p) {
                                    return p.getFaceId() != label.faceId && p.getPreviousFaceId() != label.faceId &&
                                           p.getUserId() == label.userId;
                                }),
                 people.end());
}

void ConnectNewLabelToPerson::onFaceLabel(int tick, FaceLabel const& label, std::vector<Person>& people)
{
    for (Person& p : people) {
        if (p.getFaceId() == label.faceId)
            p.setFaceLabel(tick, label);
    }
}

} // namespace director::detail
