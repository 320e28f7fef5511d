// A radial projection described by a table of radius ratios.
#pragma once

#include <utility>
#include <vector>

namespace director {

class TableBasedProjection {
public:
    // The table holds the ratio projected radius / input radius at evenly
    // spaced inputs from 0 to 1; it is normalised so that its last entry is 1,
    // and the scale becomes its first normalised entry.
    TableBasedProjection(float const* table, unsigned n);
    TableBasedProjection(float const* table, unsigned n, float scale);
    // Projects with the first, then takes back with the second.
    TableBasedProjection(TableBasedProjection const& first, TableBasedProjection const& second);

    static TableBasedProjection const& IDENTITY();

    float project(float r) const;
    float reverse_project(float r) const;
    // The radial forms for a position (x, y), with k the radius that
    // normalises the position. A non-finite position is returned unchanged,
    // so undefined and far-outside positions keep their meaning.
    std::pair<float, float> project(float x, float y, float k) const;
    std::pair<float, float> reverse_project(float x, float y, float k) const;

private:
    void scale_forward_table();
    void build_reverse_table();
    float reverse_lookup(float y) const;
    float forwardRatio(float u) const;

    float scale_ = 1.0f;
    float inputRange_ = 1.0f;
    float outputRange_ = 1.0f;
    std::vector<float> forward_;
    std::vector<float> reverse_;
};

} // namespace director
