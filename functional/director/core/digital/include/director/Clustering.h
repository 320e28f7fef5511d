// Generic k-means pieces: clusters of elements around a mean, over the
// working form (a person and its sensor position) and the result form (the
// people themselves).
#pragma once

#include <cassert>
#include <random>
#include <vector>

#include "director/Person.h"
#include "director/Position.h"

namespace director::detail {

using People = std::vector<Person>;

struct PersonPosition {
    Person const* person = nullptr;
    SensorPosition position;
};

// By x alone.
bool operator<(PersonPosition const& a, PersonPosition const& b);
// The same person.
bool operator==(PersonPosition const& a, PersonPosition const& b);
float distance(PersonPosition const& a, PersonPosition const& b);
PersonPosition calculateMean(std::vector<PersonPosition> const& pairs);
Person calculateMean(People const& people);

template <typename T>
struct Cluster {
    std::vector<T> members;
    T mean{};

    void remove(T const& element)
    {
        for (auto it = members.begin(); it != members.end(); ++it) {
            if (*it == element) {
                members.erase(it);
                return;
            }
        }
    }
};

template <typename T>
struct Clustering {
    Clustering() = default;
    explicit Clustering(T const& single) { clusters.push_back(Cluster<T>{{single}, T{}}); }

    void initializeClusters(std::vector<T> const& means, unsigned k)
    {
        assert(clusters.size() == means.size());
        for (unsigned i = 0; i < k && i < means.size(); ++i)
            clusters[i].mean = means[i];
    }

    Cluster<T>& getClosestCluster(T const& element)
    {
        assert(!clusters.empty());
        Cluster<T>* best = &clusters.front();
        float bestDistance = distance(element, best->mean);
        for (Cluster<T>& c : clusters) {
            float const d = distance(element, c.mean);
            if (d < bestDistance) {
                best = &c;
                bestDistance = d;
            }
        }
        return *best;
    }

    // Selection sampling: the drawn elements keep their order.
    static std::vector<T> randomSubSet(std::vector<T> const& data, unsigned count)
    {
        std::random_device device;
        std::mt19937 generator(device());
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        std::vector<T> out;
        std::size_t needed = std::min<std::size_t>(count, data.size());
        for (std::size_t i = 0; i < data.size() && needed > 0; ++i) {
            std::size_t const remaining = data.size() - i;
            if (uniform(generator) * static_cast<double>(remaining) < static_cast<double>(needed)) {
                out.push_back(data[i]);
                --needed;
            }
        }
        return out;
    }

    std::vector<Cluster<T>> clusters;
};

} // namespace director::detail
