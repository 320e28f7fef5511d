/*
 * Gives a tracker its set of rules in a fixed order. A null optional part leaves out the rules
 * that depend on it, and the rest keep their order. Rules change the face batch and the people
 * list for one another, so moving a call can change the result.
 */
#include "director/TrackingRuleChain.h"

#include "director/AudioRules.h"
#include "director/EngagementRules.h"
#include "director/FaceDetectionRules.h"
#include "director/FaceLabelRules.h"
#include "director/PeopleUpkeepRules.h"
#include "director/PortraitDetector.h"
#include "director/RuleBasedTracker.h"
#include "director/UpdateActiveSpeaker.h"

namespace director::detail {

void addTrackingRules(RuleBasedTracker& tracker, TrackingRuleParts const& parts)
{
    // The parameters and the camera are dereferenced unchecked, so both must be set. Rules such as
    // UpdateTrackedFaces keep the reference, so the parameters must outlive them.
    TrackingParameters const& parameters = *parts.parameters;
    if (parts.portraits != nullptr)
        tracker.addRule(new RemovePortraits(*parts.portraits));
    if (parts.metrics != nullptr && parts.video != nullptr && parts.system != nullptr && parts.logger != nullptr)
        tracker.addRule(
            new UpdateMetrics(*parts.metrics, tracker, *parts.video, *parts.system, parts.analytics, *parts.logger));
    if (parts.audioOffset != nullptr) {
        if (parts.logger != nullptr)
            tracker.addRule(new CalibrateAudioOffset(*parts.audioOffset, *parts.logger, parameters));
        // Needs no logger: without one, the offset is still applied but not calibrated. Stands
        // ahead of UpdatePersonFromAudio, which expects corrected positions.
        tracker.addRule(new AdjustAudioPosition(*parts.audioOffset));
    }
    // Added before UpdateLostFaces and AddPersonFromFace, because a detection not yet erased from
    // the batch could become a second person.
    tracker.addRule(new UpdateTrackedFaces(parameters));
    tracker.addRule(new RemovePersonDuplicates());
    tracker.addRule(new UpdateLostFaces());
    tracker.addRule(new AddPersonFromFace(parameters));
    tracker.addRule(new ConnectNewLabelToPerson());
    if (parts.motion != nullptr)
        tracker.addRule(new UpdatePersonFromMotion(*parts.motion));
    tracker.addRule(new UpdatePersonFromAudio(parameters));
    tracker.addRule(new RecalculatePositions(*parts.camera));
    tracker.addRule(new MergePeople());
    tracker.addRule(new UpdateImportance(parts.vipCheck));
    if (parts.analytics != nullptr)
        tracker.addRule(new UpdateEngagement(*parts.analytics));
    tracker.addRule(new UpdateConfidence(parameters));
    tracker.addRule(new RemoveStalePeople());
    tracker.addRule(new UpdateHistory());
    if (parts.logger != nullptr)
        tracker.addRule(new UpdateFaceRecStatus(parts.faceRecognition, *parts.logger));
    tracker.addRule(new UpdateActiveSpeaker(parameters));
}

} // namespace director::detail
