// Follows people's regions over the motion grid: grows each region's moving
// area by flood fill from the motion cells around it, closes small holes and
// moves the region towards the centre of its area.
//
// All maps are flat int arrays, cols x rows row by row: 0 is no person, any
// other value the id of the person that owns the cell.
#pragma once

#include <memory>
#include <vector>

#include "director/BitGrid.h"
#include "director/Position.h"

namespace director::detail {

class MotionTracker {
public:
    // A seed of the flood fill.
    struct Node {
        int col = 0;
        int row = 0;
        int tag = 0; // a person id, never 0
    };

    // A person's region, in cells, corners inclusive.
    struct Roi {
        Roi(int id, MotionBlock topLeft, MotionBlock bottomRight) : id(id), top_left(topLeft), bottom_right(bottomRight)
        {
        }

        MotionBlock center() const;
        // Keeps the region on a grid of that size.
        void enforce_bounds(unsigned cols, unsigned rows);

        int id;
        MotionBlock top_left;
        MotionBlock bottom_right;
        // Raw motion was seen around the region in the last update.
        bool motion_detected = false;
        // The last update moved the region by motion.
        bool position_updated = false;
    };

    // Far beyond any motion grid (78 x 45 here); larger grids are refused
    // before anything is allocated.
    static constexpr unsigned maxDimension = 4096;
    static constexpr unsigned maxCells = 1u << 20;

    void update(BitGrid const& grid);
    void set_rois(std::vector<Roi> rois) { rois_ = std::move(rois); }
    Roi const* get_roi(int id) const;
    std::vector<Roi> const& get_rois() const { return rois_; }
    std::vector<int> get_cells() const;
    unsigned width() const { return cols_; }
    unsigned height() const { return rows_; }

    // False, with a log line, for a size out of bounds; nothing changes then.
    bool init(unsigned cols, unsigned rows);
    void init_from(MotionTracker& other);
    // Tagged cells of the rectangle from a to b.
    int motion_block_count(MotionBlock a, MotionBlock b) const;

    std::vector<Node> find_motion_cells_in_rois(BitGrid const& grid) const;
    void flood_fill(std::vector<Node>& seeds, BitGrid const& grid);
    void fill_holes();
    void fill_hole(int row, int col, int tag);
    bool check_tag_in_neighborhood(int col, int row, int threshold, int tag, int const* current,
                                   int const* previous) const;
    bool is_motion_detected(Roi const& roi, BitGrid const& grid) const;
    bool update_position_from_motion(Roi& roi) const;
    bool enough_motion_for_tracking(Roi const& roi) const;
    bool find_horizontal_position(Roi& roi) const;
    bool find_vertical_position(Roi& roi) const;

private:
    int& tag(int* map, int col, int row) const { return map[row * static_cast<int>(cols_) + col]; }
    int tag(int const* map, int col, int row) const { return map[row * static_cast<int>(cols_) + col]; }

    std::vector<Roi> rois_;
    unsigned cols_ = 0;
    unsigned rows_ = 0;
    std::unique_ptr<int[]> tags_;
    std::unique_ptr<int[]> previousTags_;
    std::unique_ptr<int[]> scratchTags_;
};

} // namespace director::detail
