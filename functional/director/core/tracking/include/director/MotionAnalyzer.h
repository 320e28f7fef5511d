// Follows people by the motion grid when their faces are not seen. Four
// trackers take turns: each report gives the current people's regions to
// one of them, and every tracker follows its regions with every report
// until its turn comes again.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "director/BitGrid.h"
#include "director/Framing.h"
#include "director/MotionTracker.h"
#include "director/Person.h"

namespace director {
class CameraTraits;
}

namespace director::detail {

// The motion cell of a sensor position on a grid of cols x rows; none for a
// position that is not a finite number.
std::optional<MotionBlock> sensorPosToMotionBlock(float x, float y, unsigned cols, unsigned rows);

class MotionAnalyzer {
public:
    // The full overview of the camera whose grid the reports carry.
    explicit MotionAnalyzer(Framing const& framing);

    // A grid of no cells, or one too large, changes nothing.
    void update(BitGrid const& grid, std::vector<Person> const& people);
    // Where motion moved the person to; its alternate position when no
    // region of it was moved by the last report.
    StandardCoordinate calc_position_from_motion(Person const& person) const;
    bool is_motion_detected(Person const& person, bool use_region) const;
    // The latest tracker's tag map; empty before the first report.
    std::vector<int> get_cells() const;
    void rotate_trackers();

private:
    Framing framing_;
    CameraTraits const& camera_;
    std::array<std::unique_ptr<MotionTracker>, 4> trackers_;
};

} // namespace director::detail
