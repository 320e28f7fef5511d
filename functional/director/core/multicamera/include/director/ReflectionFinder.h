// Sound reflected off a table or a wall is heard where nobody sits, mostly
// below the real speaker. For a speaker position that matches no known face,
// a known face higher up at about the same azimuth and distance, from whose
// direction sound has recently come, is taken as the real source.
// Directions found to be reflections are remembered and recognised more
// readily afterwards.
#pragma once

#include <deque>

#include "director/AudioTracker.h"
#include "director/FaceCollection.h"
#include "director/ObjectDetectionGlobal.h"
#include "director/Participant.h"
#include "director/Position.h"

namespace director::detail {

struct ReflectionSource {
    ObjectDetectionGlobal face;
    // The heard direction that was found to be a reflection.
    StandardCoordinate speakerPosition;
    float likelihood;
};

class ReflectionFinder {
public:
    static constexpr std::size_t maxStoredSources = 8;

    ReflectionFinder(AudioTracker& audioTracker, FaceCollection& faceCollection)
        : audioTracker_(audioTracker), faceCollection_(faceCollection)
    {
    }

    // Points the speaker at the face it was reflected from, if any.
    void correctForReflections(Participant& speaker);

    ReflectionSource getMostLikelyReflectionSource(Participant const& speaker) const;
    ReflectionSource bestReflectionSourceCandidate(std::deque<ObjectDetectionGlobal> const& faces,
                                                   StandardCoordinate const& speakerPosition) const;
    float reflectionLikelihood(ObjectDetectionGlobal const& face, StandardCoordinate const& speakerPosition) const;
    float distanceMatch(ObjectDetectionGlobal const& face, StandardCoordinate const& speakerPosition) const;
    float recentAudioMatch(StandardCoordinate const& position) const;
    bool isStoredReflection(StandardCoordinate const& position) const;
    float storedReflectionBonus(StandardCoordinate const& position) const;
    void storeReflectionSource(ReflectionSource const& source);
    std::deque<ReflectionSource> const& storedSources() const { return stored_; }

private:
    std::deque<ReflectionSource> stored_;
    AudioTracker& audioTracker_;
    FaceCollection& faceCollection_;
};

} // namespace director::detail
