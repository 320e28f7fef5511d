// A box in pixels of a camera image: a pair of intervals.
#pragma once

#include "director/Interval.h"
#include "director/Position.h"

namespace director {

class Rectangle {
public:
    Rectangle(unsigned int x, unsigned int y, unsigned int width, unsigned int height);
    Rectangle(Interval const& horizontal, Interval const& vertical);

    Interval const& getHorizontal() const { return horizontal_; }
    Interval const& getVertical() const { return vertical_; }

    bool isInsideBounds(int width, int height) const;
    // Moves and, where it is too large, shrinks the rectangle into a
    // width x height image.
    void shiftInsideBounds(int width, int height);
    // The other rectangle cuts this one: they share pixels, and this one
    // neither lies inside the other nor contains it in both axes.
    bool cuts(Rectangle const& other) const;
    // Strictly inside: an identical rectangle is not.
    bool isInside(Rectangle const& other) const;
    bool contains(int x, int y) const;
    bool contains(PixelPosition const& p) const { return contains(p.x, p.y); }
    Rectangle getScaledByCenter(float factor) const;

    bool operator==(Rectangle const& other) const = default;

private:
    Interval horizontal_;
    Interval vertical_;
};

} // namespace director
