// The framings that were put on screen, newest first, each with the director
// tick at which it was applied, and which people were framed together.
#pragma once

#include <functional>
#include <list>
#include <set>
#include <utility>

#include "director/Framing.h"
#include "director/Participant.h"
#include "director/Position.h"

namespace director {

class FramingHistory {
public:
    struct Entry {
        Framing framing = Framing::UNDEFINED();
        // The participant the framing was made for; undefined when none.
        StandardCoordinate position;
        int tick = -1;
    };

    FramingHistory() = default;

    void setTickNumber(int tick) { tickNumber_ = tick; }
    // Replaces equal framings and, for a valid participant, earlier framings
    // of the same camera made for the same place.
    void storeFraming(Framing const& framing, detail::Participant const& participant);
    // The newest accepted framing at most maxAge ticks old (any age when
    // maxAge < 0); undefined when there is none.
    Framing findFraming(int maxAge, std::function<bool(Framing const&)> const& accept) const;
    bool isInHistory(Framing const& framing) const;
    bool largeOverlapWithStoredFraming(Framing const& framing) const;
    // The central 80 % of the entry's framing lies inside f.
    static bool largeOverlapWithEntry(Entry const& e, Framing const& f);
    // Both were in a recent close-up and neither has been framed with someone
    // else since.
    bool hasBeenFramedTogether(int a, int b) const;
    void clear();

    std::list<Entry> const& entries() const { return entries_; }

private:
    void buildPairedSubjectCache() const;

    int tickNumber_ = -1;
    std::list<Entry> entries_;
    // Empty means not built; a built cache without pairs holds (-1, -1). The
    // group finder asks for many pairs every tick, so the pairs are worked
    // out once per stored framing.
    mutable std::set<std::pair<int, int>> pairedSubjects_;
};

} // namespace director
