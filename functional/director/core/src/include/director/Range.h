// A closed interval of floats: angle, zoom and field-of-view limits.
#pragma once

namespace director {

class Range {
public:
    // The ends are sorted, so a constructed range is never empty; only
    // intersect() can produce the empty range (min > max).
    Range(float a, float b);

    float min() const { return min_; }
    float max() const { return max_; }
    float length() const { return max_ - min_; }
    bool empty() const { return min_ > max_; }

    bool contains(float v) const;
    bool contains(float v, float margin) const;
    bool contains(Range const& other) const;

    void intersect(Range const& other);
    // NaN passes through, so an undefined value stays undefined.
    float clamp(float v) const;

    // Every empty range equals every other empty range.
    bool operator==(Range const& other) const;
    bool operator!=(Range const& other) const { return !(*this == other); }

private:
    float min_;
    float max_;
};

} // namespace director
