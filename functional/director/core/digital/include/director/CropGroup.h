// A group of people that can share one crop, with its per-camera crop
// constraints and crops and its links to the groups it could be joined with.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "director/Crop.h"
#include "director/CropConstraints.h"
#include "director/Person.h"
#include "director/Position.h"

namespace director {
class CameraTraits;
class Config;
class FramingHistory;
} // namespace director

namespace director::detail {

// Frames the people on the camera.
using CropFunction = std::function<Crop(std::vector<Person> const&, CameraTraits const&, Config const&)>;

class CropGroup {
public:
    static constexpr std::size_t slots = 4;

    struct Link {
        std::shared_ptr<CropGroup> group;
        float weight;
        // Degrees in 0..360, from this group to the linked one on the sensor.
        float direction;
    };

    // A leaf: one person.
    CropGroup(std::string name, Person const& person, Config const& config, CropFunction const& cropFunction);
    // The union of two groups; its children are the leaves of both.
    CropGroup(std::shared_ptr<CropGroup> const& a, std::shared_ptr<CropGroup> const& b, Config const& config,
              CropFunction const& cropFunction);

    std::vector<Person> get_people() const;
    std::size_t group_size() const;
    // 0 when the two cannot share a crop.
    float compatibility(CropGroup const& other, Config const& config, FramingHistory const& history) const;
    void connect_with(std::shared_ptr<CropGroup> const& self, std::shared_ptr<CropGroup> const& other, float weight);
    void disconnect();
    void calculate_spread();
    float strongest_weight() const;
    std::shared_ptr<CropGroup> strongest_link() const;
    // A group at the end of a row: all its links point one way.
    bool is_alone_on_edge() const;

    void for_each_child(std::function<void(CropGroup const&)> const& f) const;
    void for_each_link(std::function<void(CropGroup const&, float)> const& f) const;

    StandardCoordinate get_center() const { return center; }
    Crop get_crop() const { return crops[0]; }
    std::string const& get_name() const { return name; }
    std::string get_cams() const;
    float get_spread() const { return spread; }
    bool get_fits_tele() const { return fits_tele; }
    CropConstraints const& get_constraints(std::size_t slot) const { return constraints[slot]; }

private:
    std::string name;
    Person person;
    StandardCoordinate center;
    std::array<CropConstraints, slots> constraints;
    std::array<Crop, slots> crops;
    std::vector<std::shared_ptr<CropGroup>> children;
    std::map<std::string, Link> links;
    float spread = 0.0f;
    bool fits_tele = false;
};

} // namespace director::detail
