#include "director/FramingHistory.h"

#include <algorithm>
#include <cassert>

namespace director {

namespace {

constexpr std::size_t maxEntries = 32;
// Close-ups older than this no longer tie people together, ticks.
constexpr int pairingAge = 12000;
std::pair<int, int> const noPair{-1, -1};

std::pair<int, int> orderedPair(int a, int b)
{
    return {std::min(a, b), std::max(a, b)};
}

bool isOverview(FramingType type)
{
    return type == FullOverview || type == LimitedOverview || type == Widescope;
}

} // namespace

void FramingHistory::storeFraming(Framing const& framing, detail::Participant const& participant)
{
    bool const placed = participant.isValid();
    StandardCoordinate const position = participant.getPosition();
    entries_.remove_if([&](Entry const& e) {
        return e.framing.isEqual(framing) ||
               (placed && e.framing.getCameraId() == framing.getCameraId() && position.isCloseAngle(e.position));
    });
    entries_.push_front(Entry{framing, position, tickNumber_});
    if (entries_.size() > maxEntries) {
        entries_.resize(maxEntries);
    }
    pairedSubjects_.clear();
}

Framing FramingHistory::findFraming(int maxAge, std::function<bool(Framing const&)> const& accept) const
{
    assert(accept);
    for (Entry const& e : entries_) {
        if (maxAge >= 0 && tickNumber_ - e.tick > maxAge) {
            continue;
        }
        if (accept(e.framing)) {
            return e.framing;
        }
    }
    return Framing::UNDEFINED();
}

bool FramingHistory::isInHistory(Framing const& framing) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](Entry const& e) { return e.framing.isEqual(framing); });
}

bool FramingHistory::largeOverlapWithStoredFraming(Framing const& framing) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](Entry const& e) {
        return e.framing.getCameraId() == framing.getCameraId() && largeOverlapWithEntry(e, framing);
    });
}

bool FramingHistory::largeOverlapWithEntry(Entry const& e, Framing const& f)
{
    Framing const& g = e.framing;
    float const gh = g.getHorizontalFieldOfView();
    float const gv = g.getVerticalFieldOfView();
    float const fh = f.getHorizontalFieldOfView();
    float const fv = f.getVerticalFieldOfView();
    return g.getAzimuth() + 0.4f * gh < f.getAzimuth() + 0.5f * fh &&
           g.getAzimuth() - 0.4f * gh > f.getAzimuth() - 0.5f * fh &&
           g.getElevation() + 0.4f * gv < f.getElevation() + 0.5f * fv &&
           g.getElevation() - 0.4f * gv > f.getElevation() - 0.5f * fv;
}

bool FramingHistory::hasBeenFramedTogether(int a, int b) const
{
    if (pairedSubjects_.empty()) {
        buildPairedSubjectCache();
    }
    return pairedSubjects_.count(orderedPair(a, b)) != 0;
}

void FramingHistory::clear()
{
    entries_.clear();
    pairedSubjects_.clear();
}

void FramingHistory::buildPairedSubjectCache() const
{
    std::set<int> seen;
    for (Entry const& e : entries_) {
        std::vector<int> const& ids = e.framing.getSubjectIds();
        if (isOverview(e.framing.getFramingType()) || tickNumber_ - e.tick > pairingAge || ids.size() < 2) {
            continue;
        }
        for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
            if (seen.count(ids[i]) != 0) {
                continue;
            }
            for (std::size_t j = i + 1; j < ids.size(); ++j) {
                if (seen.count(ids[j]) == 0) {
                    pairedSubjects_.insert(orderedPair(ids[i], ids[j]));
                }
            }
        }
        seen.insert(ids.begin(), ids.end());
    }
    if (pairedSubjects_.empty()) {
        pairedSubjects_.insert(noPair);
    }
}

} // namespace director
