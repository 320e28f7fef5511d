// The digital director's view of the room: what the framing states, the
// change detector and the framers read.
#pragma once

#include <vector>

#include "director/BoundingBox.h"
#include "director/Person.h"

namespace director::detail {

class Scene {
public:
    virtual ~Scene() = default;
    virtual bool isGoodData() const = 0;
    virtual bool isActiveSpeaker() const = 0;
    virtual std::vector<Person> getActiveSpeakers() const = 0;
    virtual BoundingBox getBoundingBox() const = 0;
    virtual std::vector<Person> getQualityPeople() const = 0;
    virtual std::vector<Person> const& getAllPeople() const = 0;
    virtual bool recentWalking() const = 0;
};

} // namespace director::detail
