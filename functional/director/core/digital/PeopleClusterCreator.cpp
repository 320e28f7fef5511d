/*
 * Splits the people in view into two or three clusters that suit separate crops. clusterPeople
 * drops those outside the overview, pairs the rest with their positions on the primary camera, and
 * runs a k-means style search with random restarts for each cluster count. Candidates are compared
 * by totalCost, which adds up how spread out the clusters are and how well a camera can crop them
 * without showing others. The cluster count of the last search is remembered between calls and
 * makes a change of count more expensive.
 */
#include "director/PeopleClusterCreator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "director/CameraTraits.h"
#include "director/Config.h"
#include "director/CropConstraints.h"
#include "director/DigitalFramer.h"

namespace director::detail {

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

Crop cropAround(float cx, float cy, float width, float height)
{
    return Crop(SensorPosition(cx, cy), width, height);
}

// Puts the larger x first, the reverse of operator< for positions.
bool leftFirst(PeopleClusterCreator::PairCluster const& a, PeopleClusterCreator::PairCluster const& b)
{
    return a.mean.position.x > b.mean.position.x;
}

} // namespace

bool operator<(PersonPosition const& a, PersonPosition const& b)
{
    return a.position.x < b.position.x;
}

// Compares the people and not the positions. A calculated mean has no person, so it equals
// nothing, not even itself.
bool operator==(PersonPosition const& a, PersonPosition const& b)
{
    return a.person && b.person && *a.person == *b.person;
}

float distance(PersonPosition const& a, PersonPosition const& b)
{
    float const dx = a.position.x - b.position.x;
    float const dy = a.position.y - b.position.y;
    return std::sqrt(dx * dx + dy * dy);
}

PersonPosition calculateMean(std::vector<PersonPosition> const& pairs)
{
    float x = 0, y = 0;
    for (PersonPosition const& p : pairs) {
        x += p.position.x;
        y += p.position.y;
    }
    float const scale = 1.0f / static_cast<float>(pairs.size());
    // An empty cluster has no centre; NaN marks that, where zero would look like a real position
    // in the middle.
    if (pairs.empty()) {
        float const nan = std::numeric_limits<float>::quiet_NaN();
        return {nullptr, SensorPosition(nan, nan)};
    }
    return {nullptr, SensorPosition(x * scale, y * scale)};
}

Person calculateMean(People const& people)
{
    float a = 0, e = 0, d = 0;
    for (Person const& p : people) {
        a += p.getPosition().azimuth();
        e += p.getPosition().elevation();
        d += p.getPosition().distance();
    }
    float const scale = 1.0f / static_cast<float>(people.size());
    return Person(StandardCoordinate(a * scale, e * scale, d * scale), 0.0f);
}

PeopleClusterCreator::PeopleClusterCreator(Config const& config)
    : config(config), primaryCamera(config.getPrimaryCamera()), overviewCrop(Crop::fullOverview(1.7777778f))
{
}

// Fewer than two people need no search, and that path leaves lastClusterCount untouched. With two
// or more, k = 2 is always tried, so candidates.front() exists.
Clustering<Person> PeopleClusterCreator::clusterPeople(People const& people) const
{
    People const inside = removePeopleOutside(people);
    if (inside.size() < 2)
        return trivialClustering(inside);
    Pairs const pairs = createPersonPositionList(inside);
    std::vector<PairClustering> const candidates = findBestClusterings(pairs);
    Clustering<Person> result = createPersonCluster(candidates.front());
    // Stored for the next call, where totalCost charges for a different number of clusters.
    lastClusterCount = static_cast<unsigned>(result.clusters.size());
    return result;
}

// People outside the overview are missing from the result altogether; they don't form a cluster of
// their own.
People PeopleClusterCreator::removePeopleOutside(People const& people) const
{
    People inside;
    for (Person const& p : people) {
        if (overviewCrop.contains(p.getPosition().toSensorPosition(primaryCamera)))
            inside.push_back(p);
    }
    return inside;
}

PeopleClusterCreator::Pairs PeopleClusterCreator::createPersonPositionList(People const& people) const
{
    Pairs pairs;
    // Stores pointers to the elements of the list passed in, so that list must stay alive and
    // unchanged while the pairs are in use.
    for (Person const& p : people)
        pairs.push_back({&p, p.getPosition().toSensorPosition(primaryCamera)});
    return pairs;
}

Clustering<Person> PeopleClusterCreator::trivialClustering(People const& people) const
{
    assert(people.size() <= 1);
    return people.empty() ? Clustering<Person>() : Clustering<Person>(people.front());
}

std::vector<PeopleClusterCreator::PairClustering> PeopleClusterCreator::findBestClusterings(Pairs const& pairs) const
{
    std::vector<PairClustering> result;
    for (unsigned k = 2; k <= 3; ++k) {
        // Two people can't fill three clusters, so k = 3 is skipped for them.
        if (k > pairs.size())
            continue;
        result.push_back(findBestClustering(k, pairs));
        // A split into two that costs less than 0.4 is good enough, and the search for three is
        // saved.
        if (totalCost(result.back()) < 0.4f)
            break;
    }
    sort(result);
    return result;
}

void PeopleClusterCreator::sort(std::vector<PairClustering>& clusterings) const
{
    std::sort(clusterings.begin(), clusterings.end(),
              [this](PairClustering const& a, PairClustering const& b) { return totalCost(a) < totalCost(b); });
}

// One k-means pass: takes a person out of the old cluster, if there is one, and adds them to the
// closest. On the first pass nobody has a cluster yet, so nothing is removed.
void PeopleClusterCreator::assign(PairClustering& clustering, Pairs const& pairs) const
{
    for (PersonPosition const& p : pairs) {
        for (PairCluster& c : clustering.clusters) {
            if (std::find(c.members.begin(), c.members.end(), p) != c.members.end()) {
                c.remove(p);
                break;
            }
        }
        clustering.getClosestCluster(p).members.push_back(p);
    }
    // Means are recalculated here only after everyone has been placed.
    for (PairCluster& c : clustering.clusters)
        c.mean = calculateMean(c.members);
}

// Expects k to be no larger than the number of pairs, which findBestClusterings checks.
PeopleClusterCreator::PairClustering PeopleClusterCreator::findBestClustering(unsigned k, Pairs const& pairs) const
{
    PairClustering best;
    float bestCost = infinity;
    // The outcome depends on the random starting positions, so many starts are tried and the
    // cheapest result is kept.
    for (int restart = 0; restart < 50; ++restart) {
        Pairs sorted = pairs;
        std::sort(sorted.begin(), sorted.end());
        PairClustering current;
        current.clusters.resize(k);
        current.initializeClusters(PairClustering::randomSubSet(sorted, k), k);
        assign(current, pairs);
        // Stops once people are in their closest cluster. The limit on passes guards against
        // assignments that keep swapping.
        for (int pass = 1; pass < maxAssignmentPasses; ++pass) {
            bool settled = true;
            for (PairCluster& c : current.clusters) {
                for (PersonPosition const& m : c.members)
                    settled = settled && &current.getClosestCluster(m) == &c;
            }
            if (settled)
                break;
            assign(current, pairs);
        }
        // Gives the clusters a fixed order that doesn't depend on the random start.
        std::sort(current.clusters.begin(), current.clusters.end(), leftFirst);
        float const cost = totalCost(current);
        // On equal cost the later restart wins. An infinite cost is not accepted at the start,
        // because infinity minus infinity is NaN and the comparison fails.
        if (bestCost - cost >= 0) {
            best = current;
            bestCost = cost;
        }
    }
    return best;
}

// Lower is better. The sum consists of the largest distance from a cluster mean, the average gap
// between neighbours, the crop costs and the two penalties on the cluster count.
float PeopleClusterCreator::totalCost(PairClustering const& clustering) const
{
    std::size_t const k = clustering.clusters.size();
    // Zero means that no search has finished yet, so the first one is free of this charge. After a
    // result with two clusters, three cost 0.25 extra.
    float const changePenalty = lastClusterCount != 0 && lastClusterCount != k ? 0.25f : 0.0f;
    if (k == 0)
        return changePenalty;
    float cropCost = 0;
    std::size_t n = 0;
    float r = 0;
    float gapSum = 0;
    for (PairCluster const& c : clustering.clusters) {
        cropCost += findMinimumCropCostForCluster(c, clustering);
        n += c.members.size();
        for (PersonPosition const& m : c.members)
            r = std::max(r, distance(m, c.mean));
        if (c.members.size() >= 2) {
            std::vector<PersonPosition> byX = c.members;
            std::sort(byX.begin(), byX.end());
            for (std::size_t i = 1; i < byX.size(); ++i)
                gapSum += distance(byX[i - 1], byX[i]);
        }
    }
    // Beyond 0.25 the excess counts tenfold on top: r = 0.2 stays 0.2, while r = 0.3 becomes 0.3 +
    // 0.05 * 10 = 0.8.
    float const radiusTerm = r > 0.25f ? static_cast<float>(r + (static_cast<double>(r) - 0.25) * 10) : r;
    // With no cluster empty, n - k is the number of gaps: five people in two clusters have three.
    // The test avoids a division by zero when everybody is alone.
    float const gapTerm = n > k ? gapSum / static_cast<float>(n - k) : 0.0f;
    // Three clusters have to be clearly better than two to make up for this.
    float const countPenalty = k > 2 ? 0.8f : 0.0f;
    return ((radiusTerm + gapTerm) + cropCost) + countPenalty + changePenalty;
}

float PeopleClusterCreator::calcCropCost(PairClustering const& clustering) const
{
    float sum = 0;
    for (PairCluster const& c : clustering.clusters)
        sum += findMinimumCropCostForCluster(c, clustering);
    return sum;
}

// Builds a crop on each camera, shifts it away from the other people and returns the cost on the
// cheapest camera. Without cameras the result is infinity.
float PeopleClusterCreator::findMinimumCropCostForCluster(PairCluster const& cluster,
                                                          PairClustering const& clustering) const
{
    float best = infinity;
    for (std::size_t i = 0; i < config.getCameraCount(); ++i) {
        CameraTraits const& camera = config.getCameraByIndex(i);
        Crop crop = simpleCrop(cluster, camera);
        People const others = getPeopleNotInCluster(cluster, clustering);
        Crop const memberBox = boundingBox(cluster, camera);
        crop = adjustForPeople(crop, memberBox, others, camera);
        float const cost =
            clusterMembersCropCost(crop, cluster, camera) + otherPeopleCropCost(crop, cluster, clustering, camera);
        if (cost < best)
            best = cost;
    }
    return best;
}

Crop PeopleClusterCreator::simpleCrop(PairCluster const& cluster, CameraTraits const& camera) const
{
    Crop crop = findPeopleCrop(getPeople(cluster), camera, config);
    crop.enforceBounds(camera.sensorAspectRatio(), camera.outputAspectRatio(), camera.maxZoom());
    return crop;
}

Crop PeopleClusterCreator::boundingBox(PairCluster const& cluster, CameraTraits const& camera) const
{
    // Starts inside out, so that the first member's area replaces the corners; a cluster without
    // members would leave the box inverted.
    SensorPosition topLeft(1, 1);
    SensorPosition bottomRight(-1, -1);
    for (PersonPosition const& m : cluster.members) {
        SensorArea const a = m.person->getCropConstraints(camera, 1.0f).requiredArea;
        topLeft.x = std::min(topLeft.x, a.left());
        topLeft.y = std::min(topLeft.y, a.top());
        bottomRight.x = std::max(bottomRight.x, a.right());
        bottomRight.y = std::max(bottomRight.y, a.bottom());
    }
    return Crop(topLeft, bottomRight);
}

Crop PeopleClusterCreator::adjustForPeople(Crop const& crop, Crop const& memberBox, People const& others,
                                           CameraTraits const& camera) const
{
    return adjustCrop(crop, memberBox, others, camera);
}

// Nudges the crop away from the other people it overlaps, one after another. Each nudge starts
// from the crop as the previous one left it, so the order of others can affect the result.
Crop PeopleClusterCreator::adjustCrop(Crop crop, Crop const& memberBox, People const& others,
                                      CameraTraits const& camera) const
{
    for (Person const& o : others) {
        Crop const box = o.getBoundingBox().toCrop(camera);
        if (crop.intersection(box).area() > 0) {
            adjustXDirection(crop, memberBox, box, 0.1f);
            adjustYDirection(crop, memberBox, box, 0.1f, camera);
        }
    }
    return crop;
}

void PeopleClusterCreator::adjustXDirection(Crop& crop, Crop const& memberBox, Crop const& other, float maxStep) const
{
    // A step is at most 0.1 wide, and x runs from -1 to 1. Only the centre moves; the crop keeps
    // its size.
    float const shift = findCropAdjustment(other.left(), other.right(), crop.left(), crop.right(), memberBox.left(),
                                           memberBox.right(), 1.0f, maxStep);
    crop = cropAround(crop.centerX() + shift, crop.centerY(), crop.width(), crop.height());
}

void PeopleClusterCreator::adjustYDirection(Crop& crop, Crop const& memberBox, Crop const& other, float maxStep,
                                            CameraTraits const& camera) const
{
    // The vertical limit follows from the output shape: a ratio of 16:9 gives 0.5625.
    float const shift = findCropAdjustment(other.top(), other.bottom(), crop.top(), crop.bottom(), memberBox.top(),
                                           memberBox.bottom(), 1.0f / camera.outputAspectRatio(), maxStep);
    crop = cropAround(crop.centerX(), crop.centerY() + shift, crop.width(), crop.height());
}

// Finds the shift along one axis that moves the crop off the other person by the shorter way, held
// back by the picture edge, the members and maxStep. For a crop from -0.2 to 0.4, another person
// from -0.5 to -0.15 and members from -0.17 to 0.3, clearing takes 0.05, but the members allow
// only 0.03.
float PeopleClusterCreator::findCropAdjustment(float oLow, float oHigh, float cLow, float cHigh, float mLow,
                                               float mHigh, float limit, float maxStep) const
{
    float const up = oHigh - cLow;
    float const down = cHigh - oLow;
    if (up < down)
        return std::min({up, limit - cHigh, mLow - cLow, maxStep});
    // Shifts are negative in this direction, so max picks the smallest one.
    return std::max({oLow - cHigh, -limit - cLow, mHigh - cHigh, -maxStep});
}

// Adds up the share of each member's visible area that the crop cuts off. If 0.03 of 0.04 is
// covered, that member costs 0.25.
float PeopleClusterCreator::clusterMembersCropCost(Crop const& crop, PairCluster const& cluster,
                                                   CameraTraits const& camera) const
{
    Crop const full = Crop::fullOverview(camera.sensorAspectRatio());
    float sum = 0;
    for (PersonPosition const& m : cluster.members) {
        SensorArea const a = m.person->getCropConstraints(camera, 1.0f).requiredArea;
        float const visible = a.intersection(full).area();
        // A member with no visible area costs a full 1, which also avoids dividing by zero. The
        // negated test catches NaN as well.
        if (!(visible > 0)) {
            sum += 1;
            continue;
        }
        sum = (sum + 1) - crop.intersection(a).area() / visible;
    }
    return sum;
}

// Charges for the part of each outsider's box that shows in the crop: a box that is half inside
// adds 0.5.
float PeopleClusterCreator::otherPeopleCropCost(Crop const& crop, PairCluster const& cluster,
                                                PairClustering const& clustering, CameraTraits const& camera) const
{
    float sum = 0;
    for (Person const& p : getPeopleNotInCluster(cluster, clustering)) {
        Crop const box = p.getBoundingBox().toCrop(camera);
        sum += crop.intersection(box).area() / box.area();
    }
    return sum;
}

People PeopleClusterCreator::getPeople(PairCluster const& cluster) const
{
    People people;
    for (PersonPosition const& m : cluster.members)
        people.push_back(*m.person);
    return people;
}

// Membership is tested by person through operator==, so the cluster passed in may be a copy of one
// in the clustering.
People PeopleClusterCreator::getPeopleNotInCluster(PairCluster const& cluster, PairClustering const& clustering) const
{
    People people;
    for (PairCluster const& c : clustering.clusters) {
        for (PersonPosition const& m : c.members) {
            if (std::find(cluster.members.begin(), cluster.members.end(), m) == cluster.members.end())
                people.push_back(*m.person);
        }
    }
    return people;
}

Clustering<Person> PeopleClusterCreator::createPersonCluster(PairClustering const& clustering) const
{
    Clustering<Person> result;
    // People are copied, so the result doesn't depend on the temporary list behind the pairs. The
    // mean is left as a default Person, and the calculated centre is not passed on.
    for (PairCluster const& c : clustering.clusters)
        result.clusters.push_back(Cluster<Person>{getPeople(c), Person()});
    return result;
}

} // namespace director::detail
