/*
 * Keeps a grid over azimuth and elevation that counts where faces have been seen. Inserting a face
 * adds weights that are highest at its centre, and regular decrementing lets old sightings fade.
 * The fitness function averages the counts along the border of a crop, so a low value means that
 * the border cuts through few faces. The set of active indices links these steps: it names the
 * elements that fading has to visit.
 */
#include "director/FaceMatrix.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace director::detail {

namespace {

constexpr int maxCount = 450;
constexpr int centreWeight = 5;
constexpr float weightFall = 3.0f;
// The weight reaches somewhat beyond the detected face.
constexpr float faceSpread = 1.5f;
constexpr int minCountToKeep = 3;
constexpr double decay = 0.33;

// min and max are the grid's extent in that axis, step one element. Values
// grow towards index 0, as azimuth grows to the left and elevation upwards.
ElementStatus toElement(float value, float min, float max, float step, unsigned elements)
{
    // A value that is not a number ends up here as well, so it never reaches the conversion to an
    // index.
    if (std::isnan(value) || value < min)
        return {0, ElementStatus::BelowMinimum};
    if (value > max)
        return {0, ElementStatus::AboveMaximum};
    double const half = elements / 2;
    // With 100 elements and a step of 1, value 10 gives 50 - 10 = 40 and -10.5 gives 50 + 10 = 60.
    // A value of -50 gives 100, which the next line limits to 99. Negative results are cut to 0
    // before the cast to unsigned.
    double const index = std::max(0.0, half - std::ceil(static_cast<double>(value) / step));
    return {std::min(static_cast<unsigned>(index), elements - 1), ElementStatus::Inside};
}

// Falls in a straight line from 5 at the centre to 2 at the edge: with centre 10 and edge 12,
// position 11 gets 3.5. Centre and edge must differ, or the slope divides by zero.
float weightAt(unsigned position, unsigned centre, unsigned edge)
{
    float const slope = -weightFall / static_cast<float>(static_cast<int>(edge) - static_cast<int>(centre));
    return static_cast<float>(centreWeight) +
           slope * static_cast<float>(std::abs(static_cast<int>(position) - static_cast<int>(centre)));
}

} // namespace

FaceMatrix::FaceMatrix() : elements_(size()) {}

ElementStatus FaceMatrix::azimuthToCol(float azimuth) const
{
    return toElement(azimuth, azimuthMin(), azimuthMax(), elementWidth(), width());
}

ElementStatus FaceMatrix::elevationToRow(float elevation) const
{
    return toElement(elevation, elevationMin(), elevationMax(), elementHeight(), height());
}

FaceMatrixElement const& FaceMatrix::faceMatrixElement(unsigned row, unsigned column) const
{
    return elements_[rowAndColToIndex(row, column)];
}

// Takes the column first, unlike faceMatrixElement. The index is not added to the active set, so
// the count fades only if the element is already in it.
void FaceMatrix::setSampleCount(unsigned column, unsigned row, int value)
{
    elements_[rowAndColToIndex(row, column)].count = value;
}

// Adds a face to each element it covers, enlarged by half: a size of 4 reaches 3 to each side of
// the centre. A face that sticks out of the grid at any side is ignored as a whole.
void FaceMatrix::insertFace(ObjectDetectionGlobal const& face, Scheduler::time_point now)
{
    float const h = face.getAngularSize() * faceSpread * 0.5f;
    float const azimuth = face.getPosition().azimuth();
    float const elevation = face.getPosition().elevation();
    ElementStatus const left = azimuthToCol(azimuth + h);
    ElementStatus const right = azimuthToCol(azimuth - h);
    ElementStatus const top = elevationToRow(elevation + h);
    ElementStatus const bottom = elevationToRow(elevation - h);
    for (ElementStatus const& s : {left, right, top, bottom}) {
        if (s.status != ElementStatus::Inside)
            return;
    }
    unsigned const L = left.index;
    unsigned const R = right.index;
    unsigned const T = top.index;
    unsigned const B = bottom.index;
    unsigned const cc = (L + R) / 2;
    unsigned const cr = (T + B) / 2;
    for (unsigned r = T; r <= B; ++r) {
        for (unsigned c = L; c <= R; ++c) {
            unsigned m;
            // A face one element wide or high has its centre on its edge, so weightAt must not be
            // called for that direction; the full centre weight stands in.
            if (L == R && T == B)
                m = centreWeight;
            else if (T == B)
                m = static_cast<unsigned>(std::sqrt(centreWeight * static_cast<unsigned>(weightAt(c, cc, R))));
            else if (L == R)
                m = static_cast<unsigned>(std::sqrt(static_cast<unsigned>(weightAt(r, cr, B)) * centreWeight));
            else
                m = static_cast<unsigned>(
                    std::sqrt(static_cast<unsigned>(weightAt(r, cr, B)) * static_cast<unsigned>(weightAt(c, cc, R))));
            unsigned const index = rowAndColToIndex(r, c);
            FaceMatrixElement& element = elements_[index];
            // The cap limits how long a place is remembered: 450 fades to 148, 48, 15, 4 and 1,
            // and the sixth pass clears it.
            element.count = std::min(element.count + static_cast<int>(m), maxCount);
            element.time = now;
            active_.insert(index);
        }
    }
}

// Fades the active elements by one step. Small counts are reset and leave the set, which keeps the
// work in proportion to the area recently covered by faces.
void FaceMatrix::decrementMatrix()
{
    for (auto it = active_.begin(); it != active_.end();) {
        FaceMatrixElement& element = elements_[*it];
        if (element.count < minCountToKeep) {
            element = FaceMatrixElement{};
            it = active_.erase(it);
        } else {
            element.count = static_cast<int>(element.count * decay);
            ++it;
        }
    }
}

// Rates a crop by the faces along its border, where lower is better. A crop lying wholly beyond
// one side of the grid gets infinity, so it loses against a crop with a finite value.
float FaceMatrix::fitnessFunction(float azimuth, float elevation, float hfov, float vfov) const
{
    ElementStatus const left = azimuthToCol(azimuth + hfov / 2);
    ElementStatus const right = azimuthToCol(azimuth - hfov / 2);
    ElementStatus const top = elevationToRow(elevation + vfov / 2);
    ElementStatus const bottom = elevationToRow(elevation - vfov / 2);
    if (right.status == ElementStatus::AboveMaximum || left.status == ElementStatus::BelowMinimum ||
        top.status == ElementStatus::BelowMinimum || bottom.status == ElementStatus::AboveMaximum)
        return std::numeric_limits<float>::infinity();
    return averageElementCountForCrop(left, right, top, bottom);
}

float FaceMatrix::averageElementCountForCrop(ElementStatus const& left, ElementStatus const& right,
                                             ElementStatus const& top, ElementStatus const& bottom) const
{
    unsigned const last = width() - 1;
    long sum = 0;
    unsigned cells = 0;
    auto const add = [this, &sum, &cells, last](unsigned row, unsigned column) {
        sum += faceMatrixElement(std::min(row, last), std::min(column, last)).count;
        ++cells;
    };
    if (right.index >= left.index) {
        for (unsigned c = left.index; c <= right.index; ++c) {
            if (top.status == ElementStatus::Inside)
                add(top.index, c);
            if (bottom.status == ElementStatus::Inside)
                add(bottom.index, c);
        }
    }
    // Starts below the top row and stops above the bottom one, so that the corners are not counted
    // twice. An edge outside the grid adds nothing to the sum or the number of cells.
    for (unsigned r = top.index + 1; r < bottom.index; ++r) {
        if (left.status == ElementStatus::Inside)
            add(r, left.index);
        if (right.status == ElementStatus::Inside)
            add(r, right.index);
    }
    return cells == 0 ? 0.0f : static_cast<float>(sum) / static_cast<float>(cells);
}

} // namespace director::detail
