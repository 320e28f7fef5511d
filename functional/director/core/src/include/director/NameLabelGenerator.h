// Places the name labels of the people in a framing: each label centred
// under its person on one row, kept where it was while the person moves
// only a little, and moved up out of the way of labels placed before it.
#pragma once

#include <vector>

#include "director/NameLabel.h"
#include "director/NameLabelConfig.h"
#include "director/RegionOfInterest.h"

namespace director {

class Framing;

class NameLabelGenerator {
public:
    explicit NameLabelGenerator(NameLabelConfig const& config);

    void update(std::vector<RegionOfInterest> const& rois, Framing const& framing);
    std::vector<NameLabel> get_labels() const { return labels_; }
    void clear_labels() { labels_.clear(); }

private:
    float label_width(RegionOfInterest const& roi) const;
    SensorPosition find_optimal_label_position(RegionOfInterest const& roi, Framing const& framing,
                                               std::vector<NameLabel> const& previous, float step) const;
    void sort_in_rows(std::vector<RegionOfInterest>& rois, Framing const& framing) const;

    std::vector<NameLabel> labels_;
    NameLabelConfig config_;
};

// The region has a label text and lies inside the framing's crop.
bool is_relevant(RegionOfInterest const& roi, Framing const& framing);

} // namespace director
