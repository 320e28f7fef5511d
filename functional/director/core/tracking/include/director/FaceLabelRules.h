// Keeps the people in step with face recognition, which the application
// runs: asks for the faces that need it, records the reported statuses and
// hands recognised labels to their people.
#pragma once

#include <vector>

#include "director/FaceRecognitionService.h"
#include "director/TrackingRule.h"

namespace director {
class Logger;
}

namespace director::detail {

class UpdateFaceRecStatus : public FaceRecStatusRule, public TimingRule {
public:
    // Without a service nothing is ever requested.
    UpdateFaceRecStatus(FaceRecognitionService* service, Logger& logger) : service_(service), logger_(logger) {}

    void onFaceRecStatus(int tick, int faceId, FaceRecognitionStatus status, std::vector<Person>& people) override;
    void onTick(int tick, std::vector<Person>& people) override;
    bool faceRecNeeded(int tick, Person const& person) const;
    // Ticks to wait before asking again after a failed attempt.
    int retryInterval(int attempts) const;

private:
    FaceRecognitionService* service_;
    Logger& logger_;
};

// A recognised user is one person: the others carrying that user go.
class RemovePersonDuplicates : public FaceLabelRule {
public:
    void onFaceLabel(int tick, FaceLabel const& label, std::vector<Person>& people) override;
};

class ConnectNewLabelToPerson : public FaceLabelRule {
public:
    void onFaceLabel(int tick, FaceLabel const& label, std::vector<Person>& people) override;
};

} // namespace director::detail
