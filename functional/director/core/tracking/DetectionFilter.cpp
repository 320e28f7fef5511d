/*
 * Holds a detection back until its id has been in two successive batches with differing data, then
 * lets it through and marks exact repeats as unchanged. Every call compares with the state left by
 * the one before and replaces it, so batches must arrive in order.
 */
#include "director/DetectionFilter.h"

#include <algorithm>
#include <set>

#include "director/TrackingParameters.h"
#include "eventlog/jn_eventlog.h"

namespace director::detail {

std::uint32_t DetectionFilter::fingerprint(ObjectDetection const& d)
{
    // Unsigned, so that the shifts wrap instead of overflowing.
    auto const u = [](int v) { return static_cast<std::uint32_t>(v); };
    return u(d.getId()) ^ (u(d.getPosition().y) << 18) ^ (u(d.getPosition().x) << 12) ^
           (static_cast<std::uint32_t>(d.getScore()) << 6) ^ (static_cast<std::uint32_t>(d.getWidth()) << 24);
}

std::vector<ObjectDetectionGlobal> DetectionFilter::filter(std::vector<ObjectDetectionGlobal> const& batch)
{
    std::vector<ObjectDetectionGlobal> passed;
    std::map<int, DetectionInfo> current;
    std::set<int> seen;
    std::size_t const count = std::min(batch.size(), maxDetectionsPerBatch);
    if (count == batch.size()) {
        // Re-arms the message, so a run of oversized batches is logged once.
        loggedLargeBatch_ = false;
    } else if (!loggedLargeBatch_) {
        jn::eventlog("DetectionFilter: {} detections in one batch, the first {} are used", batch.size(), count);
        loggedLargeBatch_ = true;
    }
    for (std::size_t i = 0; i < count; ++i) {
        ObjectDetectionGlobal const& d = batch[i];
        int const id = d.getDetection().getId();
        // For positive ids the first entry in the batch wins.
        if (id > 0 && !seen.insert(id).second) {
            continue;
        }
        std::uint32_t const print = fingerprint(d.getDetection());
        auto const it = previous_.find(id);
        bool pass = false;
        // For one id, fingerprints A, A, B, B give drop, drop, pass, pass as unchanged.
        if (it == previous_.end() || (it->second.fingerprint == print && !it->second.passed)) {
            pass = false;
        } else if (it->second.fingerprint == print) {
            ObjectDetectionGlobal copy = d;
            copy.getDetection().setUnchanged(true);
            passed.push_back(copy);
            pass = true;
        } else {
            passed.push_back(d);
            pass = true;
        }
        current[id] = DetectionInfo{print, pass};
    }
    // An id missing from this batch is forgotten and has to qualify again.
    previous_ = std::move(current);
    return passed;
}

} // namespace director::detail
