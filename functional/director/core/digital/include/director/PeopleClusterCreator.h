// Splits the people on the wide camera into two or three groups that can
// each be framed by one crop while cutting into the others as little as
// possible.
#pragma once

#include <vector>

#include "director/Clustering.h"
#include "director/Crop.h"

namespace director {
class CameraTraits;
class Config;
} // namespace director

namespace director::detail {

class PeopleClusterCreator {
public:
    using Pairs = std::vector<PersonPosition>;
    using PairCluster = Cluster<PersonPosition>;
    using PairClustering = Clustering<PersonPosition>;

    // Assignment passes of one k-means run; people at distances that keep
    // swapping between two means would otherwise never settle.
    static constexpr int maxAssignmentPasses = 100;

    explicit PeopleClusterCreator(Config const& config);

    Clustering<Person> clusterPeople(People const& people) const;
    People removePeopleOutside(People const& people) const;
    Pairs createPersonPositionList(People const& people) const;
    Clustering<Person> trivialClustering(People const& people) const;
    std::vector<PairClustering> findBestClusterings(Pairs const& pairs) const;
    PairClustering findBestClustering(unsigned k, Pairs const& pairs) const;
    float totalCost(PairClustering const& clustering) const;
    float calcCropCost(PairClustering const& clustering) const;
    float findMinimumCropCostForCluster(PairCluster const& cluster, PairClustering const& clustering) const;
    Crop simpleCrop(PairCluster const& cluster, CameraTraits const& camera) const;
    Crop boundingBox(PairCluster const& cluster, CameraTraits const& camera) const;
    Crop adjustForPeople(Crop const& crop, Crop const& memberBox, People const& others,
                         CameraTraits const& camera) const;
    Crop adjustCrop(Crop crop, Crop const& memberBox, People const& others, CameraTraits const& camera) const;
    void adjustXDirection(Crop& crop, Crop const& memberBox, Crop const& other, float maxStep) const;
    void adjustYDirection(Crop& crop, Crop const& memberBox, Crop const& other, float maxStep,
                          CameraTraits const& camera) const;
    float findCropAdjustment(float otherLow, float otherHigh, float cropLow, float cropHigh, float memberLow,
                             float memberHigh, float limit, float maxStep) const;
    float clusterMembersCropCost(Crop const& crop, PairCluster const& cluster, CameraTraits const& camera) const;
    float otherPeopleCropCost(Crop const& crop, PairCluster const& cluster, PairClustering const& clustering,
                              CameraTraits const& camera) const;
    People getPeople(PairCluster const& cluster) const;
    People getPeopleNotInCluster(PairCluster const& cluster, PairClustering const& clustering) const;
    Clustering<Person> createPersonCluster(PairClustering const& clustering) const;
    void sort(std::vector<PairClustering>& clusterings) const;

    unsigned getLastClusterCount() const { return lastClusterCount; }

private:
    void assign(PairClustering& clustering, Pairs const& pairs) const;

    Config const& config;
    CameraTraits const& primaryCamera;
    Crop overviewCrop;
    mutable unsigned lastClusterCount = 0;
};

} // namespace director::detail
