#include "director/DetectionFilter.h"

#include <set>

namespace director::detail {

std::uint32_t DetectionFilter::fingerprint(ObjectDetection const& d)
{
    // Unsigned, so that the shifts wrap instead of overflowing.
    auto const u = [](int v) { return static_cast<std::uint32_t>(v); };
    return u(d.getId()) ^ (u(d.getPosition().y) << 18) ^ (u(d.getPosition().x) << 12) ^
           (static_cast<std::uint32_t>(d.getScore()) << 6) ^
           (static_cast<std::uint32_t>(d.getWidth()) << 24);
}

std::vector<ObjectDetectionGlobal>
DetectionFilter::filter(std::vector<ObjectDetectionGlobal> const& batch)
{
    std::vector<ObjectDetectionGlobal> passed;
    std::map<int, DetectionInfo> current;
    std::set<int> seen;
    for (ObjectDetectionGlobal const& d : batch) {
        int const id = d.getDetection().getId();
        if (id > 0 && !seen.insert(id).second) {
            continue;
        }
        std::uint32_t const print = fingerprint(d.getDetection());
        auto const it = previous_.find(id);
        bool pass = false;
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
    previous_ = std::move(current);
    return passed;
}

} // namespace director::detail
