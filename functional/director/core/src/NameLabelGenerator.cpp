#include "director/NameLabelGenerator.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "director/CameraTraits.h"
#include "director/Framing.h"

namespace director {

namespace {

bool has_two_lines(RegionOfInterest const& roi)
{
    return roi.getLabel().find('\n') != std::string::npos;
}

SensorArea area_on(RegionOfInterest const& roi, Framing const& framing)
{
    return roi.toSensorArea(framing.getCameraTraits());
}

} // namespace

bool is_relevant(RegionOfInterest const& roi, Framing const& framing)
{
    return !roi.getLabel().empty() && framing.toCrop().contains(area_on(roi, framing), 0.0f);
}

NameLabelGenerator::NameLabelGenerator(NameLabelConfig const& config) : config_(config) {}

float NameLabelGenerator::label_width(RegionOfInterest const& roi) const
{
    std::string const text = roi.getLabel();
    std::size_t const newline = text.find('\n');
    std::size_t const chars = newline == std::string::npos ? text.size() : std::max(newline, text.size() - newline - 1);
    return 2 * config_.horizontalMargin + static_cast<float>(chars) * config_.charWidth;
}

// Lower rows first, left to right within a row. A row is grown from its
// lowest region, so every region belongs to exactly one row: comparing pairs
// by the tolerance alone is not transitive (a chain of regions, each close
// to the next, has ends that are far apart), and sorting with such an order
// is undefined.
void NameLabelGenerator::sort_in_rows(std::vector<RegionOfInterest>& rois, Framing const& framing) const
{
    struct Placed {
        SensorPosition centre;
        RegionOfInterest const* roi;
    };
    std::vector<Placed> placed;
    placed.reserve(rois.size());
    for (RegionOfInterest const& roi : rois)
        placed.push_back({area_on(roi, framing).center(), &roi});
    std::stable_sort(placed.begin(), placed.end(),
                     [](Placed const& a, Placed const& b) { return a.centre.y > b.centre.y; });
    for (auto row = placed.begin(); row != placed.end();) {
        float const rowY = row->centre.y;
        auto const end = std::find_if(
            row, placed.end(), [&](Placed const& p) { return std::fabs(p.centre.y - rowY) >= config_.rowTolerance; });
        std::stable_sort(row, end, [](Placed const& a, Placed const& b) { return a.centre.x < b.centre.x; });
        row = end;
    }
    std::vector<RegionOfInterest> sorted;
    sorted.reserve(rois.size());
    for (Placed const& p : placed)
        sorted.push_back(*p.roi);
    rois = std::move(sorted);
}

void NameLabelGenerator::update(std::vector<RegionOfInterest> const& rois, Framing const& framing)
{
    std::vector<NameLabel> const previous = std::move(labels_);
    labels_.clear();

    std::vector<RegionOfInterest> relevant;
    std::copy_if(rois.begin(), rois.end(), std::back_inserter(relevant),
                 [&](RegionOfInterest const& roi) { return is_relevant(roi, framing); });
    if (relevant.empty())
        return;
    sort_in_rows(relevant, framing);

    bool const anyTwoLines = std::any_of(relevant.begin(), relevant.end(), has_two_lines);
    float const step = anyTwoLines ? 2 * config_.lineHeight : config_.lineHeight;
    for (RegionOfInterest const& roi : relevant) {
        SensorPosition const position = find_optimal_label_position(roi, framing, previous, step);
        float const height = has_two_lines(roi) ? 2 * config_.lineHeight : config_.lineHeight;
        labels_.emplace_back(roi.getUserId(), roi.getLabel(), position, label_width(roi), height,
                             config_.horizontalMargin, config_.verticalTextOffset);
    }
}

SensorPosition NameLabelGenerator::find_optimal_label_position(RegionOfInterest const& roi, Framing const& framing,
                                                               std::vector<NameLabel> const& previous, float step) const
{
    float const w = label_width(roi);
    SensorArea const a = area_on(roi, framing);
    Crop const c = framing.toCrop();

    float x = (a.centerX() - c.centerX()) * 2 / c.width() - w / 2;
    if (x < -1)
        x = -1;
    if (x > 1 - w)
        x = 1 - w;

    // Small movements of the person leave the label where it was.
    std::string const text = roi.getLabel();
    auto const same =
        std::find_if(previous.begin(), previous.end(), [&](NameLabel const& l) { return l.name() == text; });
    if (same != previous.end()) {
        double const limit = static_cast<double>(a.width()) * 1.2 * 2 / c.width();
        float const oldX = same->top_left_position().x;
        if (std::fabs(static_cast<double>(x) - oldX) < limit)
            x = oldX;
    }

    float y = config_.labelTop;
    for (int check = 1; check <= 5; ++check) {
        bool const blocked = std::any_of(labels_.begin(), labels_.end(), [&](NameLabel const& l) {
            float const lx = l.top_left_position().x;
            return l.top_left_position().y == y && lx <= x + w && x <= lx + l.width();
        });
        if (!blocked || check == 5)
            break;
        y -= step;
    }
    return {x, y};
}

} // namespace director
