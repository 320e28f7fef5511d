// Which people can be shown together, and in which groups: groups start as
// single people and are joined greedily along their strongest links.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "director/CropGroup.h"
#include "director/Person.h"

namespace director::detail {

class GroupFinder {
public:
    GroupFinder(Config const& config, std::vector<Person> people, CropFunction cropFunction,
                FramingHistory const& history);
    // Linked groups point at each other; the links go first.
    ~GroupFinder();
    GroupFinder(GroupFinder const&) = delete;
    GroupFinder& operator=(GroupFinder const&) = delete;

    void run();
    std::vector<std::shared_ptr<CropGroup>> const& get_groups() const { return groups; }
    std::shared_ptr<CropGroup> get_group(std::string const& name) const;

    void init_groups();
    // False once no link is left.
    bool join_groups();
    void join(std::shared_ptr<CropGroup> a, std::shared_ptr<CropGroup> b);

private:
    std::vector<Person> people;
    Config const& config;
    CropFunction crop_function;
    FramingHistory const& history;
    std::vector<std::shared_ptr<CropGroup>> groups;
    std::map<std::string, std::shared_ptr<CropGroup>> groups_by_name;
};

} // namespace director::detail
