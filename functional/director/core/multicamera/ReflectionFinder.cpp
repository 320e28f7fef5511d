/*
 * Corrects the position of a speaker whose voice is heard by way of a reflecting surface, which
 * makes it seem to come from below the face. Faces at a similar azimuth are scored by recent audio
 * at their own elevation, by how well their distance fits, and by whether a reflection was found
 * in that direction before. The best face lends its elevation to the speaker. Accepted results are
 * stored and raise the score of later ones from the same direction.
 */
#include "director/ReflectionFinder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "director/Trigonometry.h"

namespace director::detail {

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float minDistanceMatch = 0.6f;
constexpr float storedBonus = 0.1f;
constexpr float minLikelihood = 0.000001f;
char const noCamera = static_cast<char>(255);

StandardCoordinate atElevation(StandardCoordinate position, float elevation)
{
    position.elevation(elevation);
    return position;
}

} // namespace

float ReflectionFinder::distanceMatch(ObjectDetectionGlobal const& face,
                                      StandardCoordinate const& speakerPosition) const
{
    float const heard = speakerPosition.distance();
    // Sound heard at 2.0 with a face at 2.5 gives 0.75. A face at 3.0 gives 0.5, which is under
    // the minimum and becomes 0, ruling the face out whatever the audio says.
    float const match = 1.0f - std::fabs((face.getPosition().distance() - heard) / heard);
    return match < minDistanceMatch ? 0.0f : match;
}

float ReflectionFinder::recentAudioMatch(StandardCoordinate const& position) const
{
    auto const heard = audioTracker_.getTotalRecentAudioActivityAtPosition(position);
    // A count of 400 gives 0.4, and 1000 or more gives 1.
    return std::min(static_cast<float>(heard.count() / 1000.0), 1.0f);
}

bool ReflectionFinder::isStoredReflection(StandardCoordinate const& position) const
{
    return std::any_of(stored_.begin(), stored_.end(), [&position](ReflectionSource const& source) {
        return source.speakerPosition.isCloseAngle(position);
    });
}

float ReflectionFinder::storedReflectionBonus(StandardCoordinate const& position) const
{
    return isStoredReflection(position) ? storedBonus : 0.0f;
}

float ReflectionFinder::reflectionLikelihood(ObjectDetectionGlobal const& face,
                                             StandardCoordinate const& speakerPosition) const
{
    float const faceElevation = face.getPosition().elevation();
    // A reflection is taken to come from below the face, so a face lower than the heard direction
    // cannot be its source.
    if (faceElevation < speakerPosition.elevation())
        return 0.0f;
    // The audio is looked up at the face's elevation but the bonus at the heard direction, because
    // stored sources are keyed by where the sound seemed to come from. Audio 0.5 with the bonus
    // 0.1 and distance match 0.75 gives 0.45.
    return (recentAudioMatch(atElevation(speakerPosition, faceElevation)) + storedReflectionBonus(speakerPosition)) *
           distanceMatch(face, speakerPosition);
}

ReflectionSource ReflectionFinder::bestReflectionSourceCandidate(std::deque<ObjectDetectionGlobal> const& faces,
                                                                 StandardCoordinate const& speakerPosition) const
{
    // If no face scores above zero the result keeps this NaN face, so callers must check the
    // likelihood before they use the face.
    ReflectionSource best{ObjectDetectionGlobal(nan, nan, nan, 0, 0, noCamera), speakerPosition, 0.0f};
    for (ObjectDetectionGlobal const& face : faces) {
        float const likelihood = reflectionLikelihood(face, speakerPosition);
        if (likelihood > best.likelihood) {
            best.face = face;
            best.likelihood = likelihood;
        }
    }
    return best;
}

ReflectionSource ReflectionFinder::getMostLikelyReflectionSource(Participant const& speaker) const
{
    StandardCoordinate const p = speaker.getPosition();
    float const w = calcFaceAngularWidth(p.distance());
    std::deque<ObjectDetectionGlobal> faces;
    faceCollection_.getFacesAtSimilarAzimuth(ObjectDetectionGlobal(p.azimuth(), 0.0f, w, 0, 0, noCamera), faces);
    if (faces.empty())
        return ReflectionSource{ObjectDetectionGlobal(nan, nan, nan, 0, 0, noCamera), StandardCoordinate(), 0.0f};
    return bestReflectionSourceCandidate(faces, p);
}

void ReflectionFinder::correctForReflections(Participant& speaker)
{
    StandardCoordinate const p = speaker.getPosition();
    // Sound that already points at a known face is taken as direct and left alone.
    if (faceCollection_.isCloseToFaceInCollection(p))
        return;
    ReflectionSource const source = getMostLikelyReflectionSource(speaker);
    // This also turns away the results that carry a NaN face, before their elevation is read
    // below.
    if (source.likelihood < minLikelihood)
        return;
    // Azimuth and distance stay as heard; just the elevation comes from the face.
    speaker.setReflectionSource(atElevation(p, source.face.getPosition().elevation()));
    storeReflectionSource(source);
}

void ReflectionFinder::storeReflectionSource(ReflectionSource const& source)
{
    // Dropping entries from the same direction first leaves one per direction, the latest, and
    // stops a steady reflection from filling the store.
    std::erase_if(stored_, [&source](ReflectionSource const& stored) {
        return stored.speakerPosition.isCloseAngle(source.speakerPosition);
    });
    stored_.push_front(source);
    while (stored_.size() > maxStoredSources)
        stored_.pop_back();
}

} // namespace director::detail
