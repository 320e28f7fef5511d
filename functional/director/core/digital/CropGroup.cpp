#include "director/CropGroup.h"

#include <algorithm>
#include <cmath>

#include "director/CameraTraits.h"
#include "director/Config.h"
#include "director/FramingHistory.h"
#include "director/Trigonometry.h"

namespace director::detail {

namespace {

std::array<CropConstraints, CropGroup::slots> const DEFAULT_CC = {
    CropConstraints::INVALID(), CropConstraints::INVALID(), CropConstraints::INVALID(), CropConstraints::INVALID()};

StandardCoordinate mean(StandardCoordinate const& a, StandardCoordinate const& b)
{
    return StandardCoordinate((a.azimuth() + b.azimuth()) / 2, (a.elevation() + b.elevation()) / 2,
                              (a.distance() + b.distance()) / 2);
}

} // namespace

CropGroup::CropGroup(std::string name, Person const& person, Config const& config, CropFunction const& cropFunction)
    : name(std::move(name)), person(person), center(person.getPosition()), constraints(DEFAULT_CC)
{
    std::size_t const count = std::min(config.getCameraCount(), slots);
    for (std::size_t k = 0; k < count; ++k) {
        CameraTraits const& camera = config.getCameraByIndex(k);
        CropConstraints const cc = person.getCropConstraints(camera, 1.25f);
        SensorArea const sensor({0.0f, 0.0f}, 2.0f, 2.0f / camera.sensorAspectRatio());
        // Only a person wholly on the sensor can be framed by this camera.
        if (!(cc.desiredArea.intersection(sensor) == cc.desiredArea)) {
            continue;
        }
        constraints[k] = cc;
        crops[k] = cropFunction({person}, camera, config);
        if (k != 0 && cc.idealWidth < 2.0f) {
            fits_tele = true;
        }
    }
}

CropGroup::CropGroup(std::shared_ptr<CropGroup> const& a, std::shared_ptr<CropGroup> const& b, Config const& config,
                     CropFunction const& cropFunction)
    : person(Person::NOBODY()), constraints(DEFAULT_CC)
{
    if (a->children.empty()) {
        children.push_back(a);
    } else {
        children = a->children;
    }
    if (b->children.empty()) {
        children.push_back(b);
    } else {
        children.insert(children.begin(), b->children.begin(), b->children.end());
    }
    std::size_t const count = std::min(config.getCameraCount(), slots);
    for (std::size_t k = 0; k < count; ++k) {
        if (!a->constraints[k].valid() || !b->constraints[k].valid()) {
            continue;
        }
        constraints[k] = CropConstraints::combine({a->constraints[k], b->constraints[k]});
        crops[k] = cropFunction(get_people(), config.getCameraByIndex(k), config);
    }
    name = a->name < b->name ? a->name + b->name : b->name + a->name;
    fits_tele = a->fits_tele || b->fits_tele;
    center = mean(a->center, b->center);
}

std::vector<Person> CropGroup::get_people() const
{
    if (children.empty()) {
        return {person};
    }
    std::vector<Person> people;
    people.reserve(children.size());
    for (auto const& child : children) {
        people.push_back(child->person);
    }
    return people;
}

std::size_t CropGroup::group_size() const
{
    return children.empty() ? 1 : children.size();
}

float CropGroup::compatibility(CropGroup const& other, Config const& config, FramingHistory const& history) const
{
    float const aspect = config.getPrimaryCamera().outputAspectRatio();

    std::vector<Person> const mine = get_people();
    std::vector<Person> const theirs = other.get_people();
    int together = 0;
    for (Person const& p : mine) {
        for (Person const& q : theirs) {
            if (history.hasBeenFramedTogether(p.getId(), q.getId())) {
                ++together;
            }
        }
    }
    auto const bonus = static_cast<float>(0.5 * together / static_cast<double>(mine.size() * theirs.size()));

    std::size_t const start = fits_tele || other.fits_tele ? 1 : 0;
    std::size_t const count = std::min(config.getCameraCount(), slots);
    float best = 0.0f;
    for (std::size_t k = start; k < count; ++k) {
        CropConstraints const& a = constraints[k];
        CropConstraints const& b = other.constraints[k];
        if (!a.valid() || !b.valid()) {
            continue;
        }
        SensorArea area = a.desiredArea;
        area.extendWith(b.desiredArea);
        float const needed = std::max(area.width(), aspect * area.height());
        if (needed > 2.0f) {
            return 0.0f;
        }
        float const width = std::max(needed, 2.0f / config.getCameraByIndex(k).maxZoom());
        if (width > a.desiredWidthRange.max() || width > b.desiredWidthRange.max()) {
            return 0.0f;
        }
        float const preferred = std::min(a.idealWidth, b.idealWidth);
        float const fit = width <= preferred ? 1.0f : preferred / width;
        float overlap = std::max(a.mediumArea().overlapRatio(other.crops[k]), b.mediumArea().overlapRatio(crops[k]));
        if (!(overlap > 0.1f)) {
            overlap = 0.1f;
        }
        auto const s = static_cast<float>(10.0 / static_cast<double>(8 + group_size() + other.group_size()));
        auto w =
            static_cast<float>(0.5 * static_cast<double>(s) * static_cast<double>(fit) * static_cast<double>(overlap));
        if (w > 0.0f) {
            w += bonus;
        }
        best = std::max(best, w);
    }
    return best;
}

void CropGroup::connect_with(std::shared_ptr<CropGroup> const& self, std::shared_ptr<CropGroup> const& other,
                             float weight)
{
    if (!(weight > 0.0f)) {
        return;
    }
    float direction = 0.0f;
    float reverse = 180.0f;
    for (std::size_t k = 0; k < slots; ++k) {
        if (!constraints[k].valid() || !other->constraints[k].valid()) {
            continue;
        }
        float const dx = other->constraints[k].facePosition.x - constraints[k].facePosition.x;
        float const dy = other->constraints[k].facePosition.y - constraints[k].facePosition.y;
        direction = static_cast<float>(std::acos(dx / std::sqrt(dx * dx + dy * dy)) * 180.0 / M_PI);
        if (dy < 0.0f) {
            direction = -direction;
        }
        if (direction < 0.0f) {
            direction += 360.0f;
        }
        reverse = direction + 180.0f;
        if (reverse > 360.0f) {
            reverse -= 360.0f;
        }
        break;
    }
    links.emplace(other->name, Link{other, weight, direction});
    other->links.emplace(name, Link{self, weight, reverse});
}

void CropGroup::disconnect()
{
    for (auto& [linked, link] : links) {
        link.group->links.erase(name);
    }
    links.clear();
}

void CropGroup::calculate_spread()
{
    spread = 0.0f;
    for (auto const& [n1, l1] : links) {
        for (auto const& [n2, l2] : links) {
            float d = std::fabs(l1.direction - l2.direction);
            if (d > 180.0f) {
                d = std::fabs(d - 360.0f);
            }
            // A direction that is not a number never raises the spread.
            if (d > spread) {
                spread = d;
            }
        }
    }
}

float CropGroup::strongest_weight() const
{
    float best = 0.0f;
    for (auto const& [n, link] : links) {
        best = std::max(best, link.weight);
    }
    return best;
}

std::shared_ptr<CropGroup> CropGroup::strongest_link() const
{
    std::shared_ptr<CropGroup> best;
    float weight = 0.0f;
    for (auto const& [n, link] : links) {
        if (!best || link.weight > weight) {
            best = link.group;
            weight = link.weight;
        }
    }
    return best;
}

bool CropGroup::is_alone_on_edge() const
{
    return !links.empty() && spread < 90.0f && children.empty();
}

void CropGroup::for_each_child(std::function<void(CropGroup const&)> const& f) const
{
    for (auto const& child : children) {
        f(*child);
    }
}

void CropGroup::for_each_link(std::function<void(CropGroup const&, float)> const& f) const
{
    for (auto const& [n, link] : links) {
        f(*link.group, link.weight);
    }
}

std::string CropGroup::get_cams() const
{
    static constexpr char const* letters[slots] = {"W", "R", "C", "L"};
    std::string cams;
    for (std::size_t k = 0; k < slots; ++k) {
        if (constraints[k].valid() && (k != 0 || !fits_tele)) {
            cams += letters[k];
        }
    }
    return cams;
}

} // namespace director::detail
