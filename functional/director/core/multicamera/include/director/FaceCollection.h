// The multi-camera director's memory of where faces are in the room.
//
// A detection is believed when it matches the speaker, lies near a face
// already known, or has been seen often enough at one place; single,
// doubtful detections wait in a candidate buffer. Believed faces stay while
// the camera no longer shows them, and are forgotten only when they have
// gone unconfirmed for the keep time and the current view should show them
// (or the comparison view would not).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <vector>

#include "director/BoundingBox.h"
#include "director/CameraTraits.h"
#include "director/EdgeFaces.h"
#include "director/Framing.h"
#include "director/Logger.h"
#include "director/ObjectDetectionGlobal.h"
#include "director/Participant.h"
#include "director/Scheduler.h"

namespace director::detail {

class FaceCollection {
public:
    struct FaceEntry {
        ObjectDetectionGlobal face;
        Scheduler::time_point lastSeen;
        // Confirmed by motion since the last refresh report.
        bool refreshed;
    };

    // Unconfirmed detections wait here at most; the oldest give way.
    static constexpr std::size_t maxBufferedCandidates = 64;

    FaceCollection(CameraTraits const& primaryCamera, Logger& logger, Scheduler& scheduler);

    // True when the face was believed and added or confirmed.
    bool addFaceDetectionGlobal(ObjectDetectionGlobal const& face, Participant const& speaker);
    // cells: the framing's camera's motion grid, row by row.
    void useMotionDetectionReport(std::vector<bool> const& cells, Framing const& framing);
    void reportRefreshedFaces();
    void removeOldFaces(Framing const& current, Framing const& comparison);
    void clearCollection();
    void keepFacesLongTime() { keepDuration_ = std::chrono::milliseconds{135000}; }
    void keepFacesShortTime() { keepDuration_ = std::chrono::milliseconds{45000}; }

    EdgeFaces getEdgeFaces() const { return edges_; }
    BoundingBox getBoundingBox() const;
    bool isEmpty() const { return faces_.empty(); }
    // Faces have been in the room for more than 30 s.
    bool widescopeExists() const;
    bool isCloseToFaceInCollection(StandardCoordinate const& position) const;
    // False when a face further out than the position, and not at it, would
    // share a close-up with it.
    bool noFaceCloseButFurtherOut(StandardCoordinate const& position) const;
    void getFacesAtSimilarAzimuth(ObjectDetectionGlobal const& probe, std::deque<ObjectDetectionGlobal>& out) const;
    float findAverageFaceWidthInCollection() const;
    bool faceNearby(ObjectDetectionGlobal const& face, float tolerance) const;
    bool toss(float p) const;

    std::deque<FaceEntry> const& faces() const { return faces_; }
    std::size_t bufferedCandidates() const { return buffer_.size(); }

private:
    bool faceIsProbablyReal(ObjectDetectionGlobal const& face, StandardCoordinate const& speakerPosition);
    bool faceCenterShouldBeVisibleInCurrentCrop(ObjectDetectionGlobal const& face, Framing const& framing) const;
    bool edgeFace(ObjectDetectionGlobal const& face);
    void updateEdgeFaceList();
    void insertFaceIntoBuffer(ObjectDetectionGlobal const& face);
    bool almostIdenticalFaceAlreadyInBuffer(ObjectDetectionGlobal const& face) const;
    std::size_t numberOfSimilarFacesInBuffer(ObjectDetectionGlobal const& face, float tolerance) const;
    void removeSimilarFromBuffer(ObjectDetectionGlobal const& face, float tolerance);
    void cleanUpBuffer(ObjectDetectionGlobal const& face);

    CameraTraits const& primaryCamera_;
    Logger& logger_;
    Scheduler& scheduler_;
    std::deque<FaceEntry> faces_;
    std::deque<ObjectDetectionGlobal> buffer_;
    EdgeFaces edges_;
    Scheduler::time_point firstFaceTime_;
    std::chrono::milliseconds keepDuration_{45000};
    float widthSum_ = 0.0f;
    mutable unsigned seed_ = 0;
};

// Both directions known and close within the tolerance, and sizes within
// half the smaller one.
bool facesAreSimilar(ObjectDetectionGlobal const& a, ObjectDetectionGlobal const& b, float tolerance);
// The face lies where a face heard at the position would be.
bool faceMatchesPosition(ObjectDetectionGlobal const& face, StandardCoordinate const& position);

} // namespace director::detail
