/*
 * Merges people step by step into groups that can share a crop. The constructor makes one group
 * per person and links them pairwise with compatibility weights; run then joins a chosen group
 * with its strongest link until no pair qualifies. The list and the name map hold the same groups
 * and have to be changed together.
 */
#include "director/GroupFinder.h"

#include <algorithm>
#include <cassert>
#include <set>

#include "director/TrackingParameters.h"

namespace director::detail {

// Leaf groups are named by one byte each; the people cap keeps the names
// from repeating.
static_assert(maxTrackedPeople <= 256, "leaf group names must stay unique");

GroupFinder::GroupFinder(Config const& config, std::vector<Person> people, CropFunction cropFunction,
                         FramingHistory const& history)
    : people(std::move(people)), config(config), crop_function(std::move(cropFunction)), history(history)
{
    // The parameter has been moved from by now, so the member is checked.
    assert(this->people.size() <= maxTrackedPeople);
    init_groups();
}

GroupFinder::~GroupFinder()
{
    // Groups are linked by shared pointers handed to one another; links that own their target
    // would keep the groups alive unless cut here.
    for (auto const& g : groups) {
        g->disconnect();
    }
}

void GroupFinder::run()
{
    // Ends by itself, because a join replaces two groups with one.
    while (join_groups()) {
    }
}

std::shared_ptr<CropGroup> GroupFinder::get_group(std::string const& name) const
{
    auto const it = groups_by_name.find(name);
    return it == groups_by_name.end() ? nullptr : it->second;
}

void GroupFinder::init_groups()
{
    for (std::size_t i = 0; i < people.size(); ++i) {
        // Index 0 gives "A"; index 191 wraps to a zero byte, which is still a distinct name of
        // length one.
        std::string const name(1, static_cast<char>((65 + i) % 256));
        groups.push_back(std::make_shared<CropGroup>(name, people[i], config, crop_function));
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        for (std::size_t j = i + 1; j < groups.size(); ++j) {
            float const w = groups[i]->compatibility(*groups[j], config, history);
            groups[i]->connect_with(groups[i], groups[j], w);
        }
    }
    // Spreads are calculated only once the links are complete.
    for (auto const& g : groups) {
        g->calculate_spread();
        groups_by_name[g->get_name()] = g;
    }
}

bool GroupFinder::join_groups()
{
    std::shared_ptr<CropGroup> chosen;
    float bestScore = 0.0f;
    for (auto const& g : groups) {
        double score = g->strongest_weight();
        // The bonus favours outliers: one with weight 0.5 scores 0.8 and beats a group with 0.7.
        if (g->is_alone_on_edge()) {
            score += 0.3;
        }
        // Scores must be above zero, and on a tie the earlier group stays.
        if (static_cast<float>(score) > bestScore) {
            bestScore = static_cast<float>(score);
            chosen = g;
        }
    }
    if (!chosen) {
        return false;
    }
    std::shared_ptr<CropGroup> const partner = chosen->strongest_link();
    if (!partner) {
        return false;
    }
    join(chosen, partner);
    return true;
}

void GroupFinder::join(std::shared_ptr<CropGroup> a, std::shared_ptr<CropGroup> b)
{
    auto const c = std::make_shared<CropGroup>(a, b, config, crop_function);

    // Neighbours are collected before disconnect removes the links that lead to them.
    std::set<std::string> neighbours;
    auto collect = [&neighbours](CropGroup const& g, float) { neighbours.insert(g.get_name()); };
    a->for_each_link(collect);
    b->for_each_link(collect);

    a->disconnect();
    b->disconnect();
    groups_by_name.erase(a->get_name());
    groups_by_name.erase(b->get_name());
    std::erase_if(groups, [&](auto const& g) { return g == a || g == b; });

    groups.push_back(c);
    groups_by_name[c->get_name()] = c;
    for (auto const& g : groups) {
        if (g->get_name() != c->get_name()) {
            c->connect_with(c, g, c->compatibility(*g, config, history));
        }
    }
    c->calculate_spread();
    // The old names of a and b may be among these; they have left the map, so get_group returns
    // null and they are skipped.
    for (std::string const& name : neighbours) {
        if (auto const g = get_group(name)) {
            g->calculate_spread();
        }
    }
}

} // namespace director::detail
