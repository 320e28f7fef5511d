/*
 * Keeps the faces believed to be real, each with the time it was last seen. A new detection must
 * pass checks on distance, score and nearness to known faces or the speaker, or else be sighted
 * several times in a buffer of candidates. Accepted faces are added or refresh a similar entry,
 * motion in the picture can refresh them too, and stale ones are removed depending on what the
 * camera shows. The edge faces and the running sum of widths are derived from the list and must
 * change along with it.
 */
#include "director/FaceCollection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "director/DirectorLog.h"
#include "director/Trigonometry.h"

namespace director::detail {

namespace {

constexpr float minFaceDistance = 1.0f;
constexpr float maxFaceDistance = 14.0f;
// A higher score is worse here: anything above this is rejected unless the speaker is heard at
// that place.
constexpr unsigned doubtfulScore = 2;
constexpr float matchTolerance = 2.0f;
constexpr float bufferTolerance = 1.0f;
constexpr std::size_t sightingsToBelieve = 3;
// Detections of one face by one camera are numbered closely.
constexpr unsigned maxSecondValueGap = 6;
constexpr float identicalInBuffer = 0.1f;
constexpr int visibleMargin = 50;
constexpr std::chrono::seconds widescopeAfter{30};
constexpr float verticalShare = 0.5625f;
char const noCamera = static_cast<char>(255);

BoundingBox faceBox(ObjectDetectionGlobal const& face)
{
    float const d = face.getPosition().distance();
    return BoundingBox(face.rightEdge(), face.leftEdge(), face.bottomEdge(), face.topEdge(), d, d);
}

} // namespace

// Both angles must lie within the tolerance, and the sizes may differ by less than half the
// smaller one. Sizes 2.0 and 2.9 match, 2.0 and 3.0 do not, and two faces of size 0 never do
// because the comparison is strict.
bool facesAreSimilar(ObjectDetectionGlobal const& a, ObjectDetectionGlobal const& b, float tolerance)
{
    StandardCoordinate const& p = a.getPosition();
    StandardCoordinate const& q = b.getPosition();
    if (std::isnan(p.azimuth()) || std::isnan(p.elevation()) || std::isnan(q.azimuth()) || std::isnan(q.elevation()))
        return false;
    return std::fabs(p.azimuth() - q.azimuth()) < tolerance && std::fabs(p.elevation() - q.elevation()) < tolerance &&
           std::fabs(a.getAngularSize() - b.getAngularSize()) < 0.5f * std::min(a.getAngularSize(), b.getAngularSize());
}

// Gives the position the face width expected at its distance, so a face much nearer or further
// than the speaker fails on size even if the direction fits.
bool faceMatchesPosition(ObjectDetectionGlobal const& face, StandardCoordinate const& position)
{
    ObjectDetectionGlobal const heard(position.azimuth(), position.elevation(),
                                      calcFaceAngularWidth(position.distance()), 0, 0, noCamera);
    return facesAreSimilar(face, heard, matchTolerance);
}

FaceCollection::FaceCollection(CameraTraits const& primaryCamera, Logger& logger, Scheduler& scheduler)
    : primaryCamera_(primaryCamera), logger_(logger), scheduler_(scheduler), firstFaceTime_(scheduler.now())
{
}

// Runs the cheap checks first and falls back on the buffer for a face with nothing else to support
// it. That last step changes the buffer, so asking twice about one detection can give different
// answers.
bool FaceCollection::faceIsProbablyReal(ObjectDetectionGlobal const& face, StandardCoordinate const& speakerPosition)
{
    float const distance = face.getPosition().distance();
    if (distance > maxFaceDistance || distance < minFaceDistance) {
        logInternal(logger_, "FaceCollection: Face discarded due to distance {:f} m.", distance);
        return false;
    }
    // Comes before the score check, so a face where the speaker is heard is believed even with a
    // bad score.
    if (faceMatchesPosition(face, speakerPosition))
        return true;
    unsigned const score = face.getDetection().getScore();
    if (score > doubtfulScore)
        return false;
    // A borderline score is turned down about half the time, which slows its way into the buffer
    // and the collection.
    if (score == doubtfulScore && rand_r(&seed_) % 100 < 50)
        return false;
    // The average face width serves as the tolerance. With an empty collection nothing is near,
    // and the buffer has to decide.
    if (faceNearby(face, findAverageFaceWidthInCollection()))
        return true;
    // Stale candidates go first, so that old sightings do not add to the count taken below.
    cleanUpBuffer(face);
    insertFaceIntoBuffer(face);
    // The count includes the face just buffered, but one almost identical to a buffered face was
    // not added. At equal elevation and size, azimuths 10.0, 10.05, 10.2 and 10.4 leave three
    // entries, and the face is believed at 10.4.
    if (numberOfSimilarFacesInBuffer(face, bufferTolerance) < sightingsToBelieve)
        return false;
    // Used sightings are taken out, so they cannot vouch for a further detection.
    removeSimilarFromBuffer(face, bufferTolerance);
    return true;
}

// Returns whether the face was believed, which does not tell whether it became a new entry or
// refreshed an old one.
bool FaceCollection::addFaceDetectionGlobal(ObjectDetectionGlobal const& face, Participant const& speaker)
{
    if (!faceIsProbablyReal(face, speaker.getPosition()))
        return false;
    auto const similar = std::find_if(faces_.begin(), faces_.end(), [&face](FaceEntry const& entry) {
        return facesAreSimilar(entry.face, face, 0.5f * face.getAngularSize());
    });
    // Must run before the face is added, since edgeFace recognises the first face by the list
    // being empty.
    bool const becameEdge = edgeFace(face);
    // A face that becomes an edge is stored even if a similar one exists. Edge faces have to be in
    // the list, because removeOldFaces finds out by comparison whether an edge has gone.
    if (similar == faces_.end() || becameEdge) {
        faces_.push_back(FaceEntry{face, scheduler_.now(), false});
        widthSum_ += face.getAngularSize();
        logInternal(logger_, "FaceCollectionNew(az={:.2f}, el={:.2f}, si={:.2f})", face.getPosition().azimuth(),
                    face.getPosition().elevation(), face.getAngularSize());
        // Restarts the widescope waiting time whenever the collection goes from empty to one face.
        if (faces_.size() == 1)
            firstFaceTime_ = scheduler_.now();
    } else {
        // Only the time is renewed; position and size stay as first stored, which keeps the width
        // sum and the edges valid.
        similar->lastSeen = scheduler_.now();
    }
    return true;
}

// Replaces each edge that the face exceeds and returns whether there was one. The outer borders of
// the faces are compared, not their centres, and on a tie the earlier face stays.
bool FaceCollection::edgeFace(ObjectDetectionGlobal const& face)
{
    if (faces_.empty()) {
        edges_ = EdgeFaces{face, face, face, face};
        return true;
    }
    bool replaced = false;
    auto const take = [&replaced, &face](ObjectDetectionGlobal& edge, bool further) {
        if (further) {
            edge = face;
            replaced = true;
        }
    };
    take(edges_.left, face.leftEdge() > edges_.left.leftEdge());
    take(edges_.right, face.rightEdge() < edges_.right.rightEdge());
    take(edges_.top, face.topEdge() > edges_.top.topEdge());
    take(edges_.bottom, face.bottomEdge() < edges_.bottom.bottomEdge());
    return replaced;
}

void FaceCollection::updateEdgeFaceList()
{
    if (faces_.empty())
        return;
    ObjectDetectionGlobal const& oldest = faces_.front().face;
    // edgeFace only pushes edges outwards, so they must be reset to one remaining face before the
    // others are applied.
    edges_ = EdgeFaces{oldest, oldest, oldest, oldest};
    for (FaceEntry const& entry : faces_)
        edgeFace(entry.face);
}

// Drops candidates too old to support the new face, going by the detection's second value and
// looking only at the same camera. With a new value of 20, a buffered 14 stays, while 13 goes and
// 21 wraps round to a huge gap and goes too.
void FaceCollection::cleanUpBuffer(ObjectDetectionGlobal const& face)
{
    if (buffer_.empty())
        return;
    unsigned const second = face.getDetection().getSecondValue();
    // A value of 0 gives no gap to measure, so the whole buffer goes, whichever camera the entries
    // came from.
    if (second == 0) {
        buffer_.clear();
        return;
    }
    // Unsigned on purpose: a buffered value above the new one is as stale
    // as one far below it.
    std::erase_if(buffer_, [&face, second](ObjectDetectionGlobal const& buffered) {
        return buffered.getCameraId() == face.getCameraId() &&
               second - buffered.getDetection().getSecondValue() > maxSecondValueGap;
    });
}

bool FaceCollection::almostIdenticalFaceAlreadyInBuffer(ObjectDetectionGlobal const& face) const
{
    return std::any_of(buffer_.begin(), buffer_.end(), [&face](ObjectDetectionGlobal const& buffered) {
        return std::fabs(buffered.getPosition().azimuth() - face.getPosition().azimuth()) < identicalInBuffer &&
               std::fabs(buffered.getPosition().elevation() - face.getPosition().elevation()) < identicalInBuffer;
    });
}

void FaceCollection::insertFaceIntoBuffer(ObjectDetectionGlobal const& face)
{
    if (almostIdenticalFaceAlreadyInBuffer(face))
        return;
    buffer_.push_back(face);
    // The oldest candidate makes way, which keeps the buffer at its maximum size.
    if (buffer_.size() > maxBufferedCandidates)
        buffer_.pop_front();
}

std::size_t FaceCollection::numberOfSimilarFacesInBuffer(ObjectDetectionGlobal const& face, float tolerance) const
{
    return static_cast<std::size_t>(
        std::count_if(buffer_.begin(), buffer_.end(), [&face, tolerance](ObjectDetectionGlobal const& buffered) {
            return facesAreSimilar(buffered, face, tolerance);
        }));
}

void FaceCollection::removeSimilarFromBuffer(ObjectDetectionGlobal const& face, float tolerance)
{
    std::erase_if(buffer_, [&face, tolerance](ObjectDetectionGlobal const& buffered) {
        return facesAreSimilar(buffered, face, tolerance);
    });
}

// Refreshes faces whose centre lies in a motion block that reports movement, so a person who moves
// but is not detected stays in the collection.
void FaceCollection::useMotionDetectionReport(std::vector<bool> const& cells, Framing const& framing)
{
    CameraTraits const& camera = framing.getCameraTraits();
    for (FaceEntry& entry : faces_) {
        PixelPosition const p = entry.face.getPosition().toPixelPosition(framing);
        if (!p.withinBounds(camera.xResolution(), camera.yResolution()))
            continue;
        MotionBlock const block = p.toMotionBlock(camera);
        // The cells are stored row by row: with 20 columns, column 3 in row 2 is cell 43.
        long const index = static_cast<long>(block.column) + static_cast<long>(block.row) * camera.motionCols();
        // An index outside the report means its size does not fit this camera, so the remaining
        // faces are not looked at either.
        if (index < 0 || static_cast<std::size_t>(index) >= cells.size())
            return;
        // The flag lets motion renew the time once until reportRefreshedFaces has logged the face
        // and cleared it.
        if (!entry.refreshed && cells[static_cast<std::size_t>(index)]) {
            entry.refreshed = true;
            entry.lastSeen = scheduler_.now();
        }
    }
}

void FaceCollection::reportRefreshedFaces()
{
    for (FaceEntry& entry : faces_) {
        if (!entry.refreshed)
            continue;
        logInternal(logger_, "FaceDetectionRefresh(cam={}, az={:.2f}, el={:.2f}, si={:.2f})", 0,
                    entry.face.getPosition().azimuth(), entry.face.getPosition().elevation(),
                    entry.face.getAngularSize());
        entry.refreshed = false;
    }
}

// Asks for a margin of 50 pixels on each side, as a face cut by the border may go undetected. At a
// width of 1920 the centre must lie between 50 and 1869.
bool FaceCollection::faceCenterShouldBeVisibleInCurrentCrop(ObjectDetectionGlobal const& face,
                                                            Framing const& framing) const
{
    CameraTraits const& camera = framing.getCameraTraits();
    PixelPosition const p = face.getPosition().toPixelPosition(framing);
    return p.x > visibleMargin - 1 && p.x < camera.xResolution() - visibleMargin && p.y > visibleMargin - 1 &&
           p.y < camera.yResolution() - visibleMargin;
}

void FaceCollection::removeOldFaces(Framing const& current, Framing const& comparison)
{
    Scheduler::time_point const now = scheduler_.now();
    std::size_t removed = 0;
    bool edgeRemoved = false;
    for (auto it = faces_.begin(); it != faces_.end();) {
        bool const stale = now - it->lastSeen > keepDuration_;
        // A stale face goes if the current crop should show it, or if the comparison framing would
        // not show it either. It stays while only the comparison framing covers it, since not
        // seeing it then proves nothing.
        if (!stale || !(faceCenterShouldBeVisibleInCurrentCrop(it->face, current) ||
                        !faceCenterShouldBeVisibleInCurrentCrop(it->face, comparison))) {
            ++it;
            continue;
        }
        // A reference into the list, so all use of it has to come before the erase.
        ObjectDetectionGlobal const& face = it->face;
        logInternal(logger_, "FaceCollectionRemove(az={:.2f}, el={:.2f}, si={:.2f})", face.getPosition().azimuth(),
                    face.getPosition().elevation(), face.getAngularSize());
        widthSum_ -= face.getAngularSize();
        edgeRemoved =
            edgeRemoved || face == edges_.left || face == edges_.right || face == edges_.top || face == edges_.bottom;
        it = faces_.erase(it);
        ++removed;
    }
    // Rebuilt once after the loop, when the list holds just the faces that remain.
    if (edgeRemoved)
        updateEdgeFaceList();
    logInternal(logger_, "FaceCollection: Cleaned collection. Removed {} elements. Contains now {} elements.)", removed,
                faces_.size());
}

// Empties the list together with the values derived from it; buffered candidates are kept.
void FaceCollection::clearCollection()
{
    faces_.clear();
    widthSum_ = 0.0f;
    edges_ = EdgeFaces{};
}

BoundingBox FaceCollection::getBoundingBox() const
{
    BoundingBox box = EMPTY_BOX;
    for (FaceEntry const& entry : faces_)
        box.extendWith(faceBox(entry.face));
    return box;
}

// The test for an empty list is needed because the time of the first face is kept when the last
// one is removed.
bool FaceCollection::widescopeExists() const
{
    return scheduler_.now() - firstFaceTime_ > widescopeAfter && !faces_.empty();
}

bool FaceCollection::isCloseToFaceInCollection(StandardCoordinate const& position) const
{
    return std::any_of(faces_.begin(), faces_.end(),
                       [&position](FaceEntry const& entry) { return faceMatchesPosition(entry.face, position); });
}

// Returns false if some face lies further from azimuth 0 than the position, is not close to it,
// and yet would fall into the same close-up. With a face width of 2 and a close-up 20 wide, a face
// further out at the same elevation and 8 away is such a case: beyond 3 x 2 = 6 but within 20 / 2
// = 10.
bool FaceCollection::noFaceCloseButFurtherOut(StandardCoordinate const& position) const
{
    float const w = calcFaceAngularWidth(position.distance());
    float const h = calcHfov(primaryCamera_, calcZoomFactorCloseup(primaryCamera_, position.distance()));
    for (FaceEntry const& entry : faces_) {
        StandardCoordinate const& face = entry.face.getPosition();
        float const dAz = std::fabs(face.azimuth() - position.azimuth());
        float const dEl = std::fabs(face.elevation() - position.elevation());
        bool const furtherOut = std::fabs(face.azimuth()) > std::fabs(position.azimuth());
        bool const close = dAz < 3.0f * w && dEl < 3.0f * w * verticalShare;
        bool const sharesCloseup = dEl < verticalShare * h / 2.0f && dAz < h / 2.0f;
        if (furtherOut && !close && sharesCloseup)
            return false;
    }
    return true;
}

// Collects faces of similar size above or below the probe, as elevation is not compared. The
// azimuth tolerance is the probe's width but at most 1. Earlier contents of the output are
// discarded.
void FaceCollection::getFacesAtSimilarAzimuth(ObjectDetectionGlobal const& probe,
                                              std::deque<ObjectDetectionGlobal>& out) const
{
    out.clear();
    float const size = probe.getAngularSize();
    float const tolerance = std::min(size, 1.0f);
    for (FaceEntry const& entry : faces_) {
        float const other = entry.face.getAngularSize();
        if (std::fabs(entry.face.getPosition().azimuth() - probe.getPosition().azimuth()) <= tolerance &&
            std::fabs(other - size) < 0.5f * std::min(other, size))
            out.push_back(entry.face);
    }
}

// The fixed value for an empty collection avoids a division by zero.
float FaceCollection::findAverageFaceWidthInCollection() const
{
    return faces_.empty() ? 2.0f : widthSum_ / static_cast<float>(faces_.size());
}

bool FaceCollection::faceNearby(ObjectDetectionGlobal const& face, float tolerance) const
{
    return std::any_of(faces_.begin(), faces_.end(), [&face, tolerance](FaceEntry const& entry) {
        return facesAreSimilar(entry.face, face, tolerance);
    });
}

// True with probability p: 0.3 beats the draws 0 to 29 out of 0 to 99. A p of 0 never succeeds and
// a p of 1 always does.
bool FaceCollection::toss(float p) const
{
    return p * 100.0f > static_cast<float>(rand_r(&seed_) % 100);
}

} // namespace director::detail
