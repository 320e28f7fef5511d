#include "director/MotionTracker.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <set>

#include "eventlog/jn_eventlog.h"

namespace director::detail {

namespace {

// One axis of Roi::enforce_bounds.
void keepOnAxis(int& low, int& high, int size)
{
    int span = high - low;
    // A region as wide as the grid would stick out by one cell.
    if (span > size - 1) {
        high = low + size - 1;
        span = size - 1;
    }
    if (low < 0) {
        low = 0;
        high = span;
    }
    if (high >= size) {
        high = size - 1;
        low = size - 1 - span;
    }
}

} // namespace

MotionBlock MotionTracker::Roi::center() const
{
    return MotionBlock((top_left.column + bottom_right.column) / 2, (top_left.row + bottom_right.row) / 2);
}

void MotionTracker::Roi::enforce_bounds(unsigned cols, unsigned rows)
{
    keepOnAxis(top_left.column, bottom_right.column, static_cast<int>(cols));
    keepOnAxis(top_left.row, bottom_right.row, static_cast<int>(rows));
}

MotionTracker::Roi const* MotionTracker::get_roi(int id) const
{
    auto it = std::find_if(rois_.begin(), rois_.end(), [id](Roi const& r) { return r.id == id; });
    return it == rois_.end() ? nullptr : &*it;
}

std::vector<int> MotionTracker::get_cells() const
{
    if (!tags_) {
        return {};
    }
    return std::vector<int>(tags_.get(), tags_.get() + std::size_t{cols_} * rows_);
}

bool MotionTracker::init(unsigned cols, unsigned rows)
{
    // The dimensions come from outside: both are bounded, so their product
    // cannot overflow, before anything is allocated.
    if (cols > maxDimension || rows > maxDimension || cols * rows > maxCells) {
        jn::eventlog("MotionTracker: refused a motion grid of {} x {} cells", cols, rows);
        return false;
    }
    std::size_t const n = std::size_t{cols} * rows;
    if (tags_ && cols == cols_ && rows == rows_) {
        std::swap(tags_, previousTags_);
        std::fill_n(tags_.get(), n, 0);
        return true;
    }
    cols_ = cols;
    rows_ = rows;
    tags_ = std::make_unique<int[]>(n);
    previousTags_ = std::make_unique<int[]>(n);
    scratchTags_ = std::make_unique<int[]>(n);
    return true;
}

void MotionTracker::init_from(MotionTracker& other)
{
    std::swap(cols_, other.cols_);
    std::swap(rows_, other.rows_);
    std::swap(tags_, other.tags_);
    std::swap(previousTags_, other.previousTags_);
    std::swap(scratchTags_, other.scratchTags_);
}

void MotionTracker::update(BitGrid const& grid)
{
    if (grid.get_width() == 0 || grid.get_height() == 0) {
        return;
    }
    if (grid.get_width() > maxDimension || grid.get_height() > maxDimension ||
        !init(static_cast<unsigned>(grid.get_width()), static_cast<unsigned>(grid.get_height()))) {
        return;
    }
    std::vector<Node> seeds = find_motion_cells_in_rois(grid);
    flood_fill(seeds, grid);
    fill_holes();
    for (Roi& roi : rois_) {
        roi.motion_detected = is_motion_detected(roi, grid);
        roi.position_updated = update_position_from_motion(roi);
    }
}

std::vector<MotionTracker::Node> MotionTracker::find_motion_cells_in_rois(BitGrid const& grid) const
{
    std::vector<Node> seeds;
    int const cols = static_cast<int>(cols_);
    int const rows = static_cast<int>(rows_);
    for (Roi const& roi : rois_) {
        int const w = roi.bottom_right.column - roi.top_left.column;
        int const top = std::max(0, roi.top_left.row);
        int const bottom = std::min(rows - 1, roi.bottom_right.row);
        int const left = std::max(0, roi.top_left.column - w);
        int const right = std::min(cols - 1, roi.bottom_right.column + w);
        for (int row = top; row <= bottom; ++row) {
            for (int col = left; col <= right; ++col) {
                if (grid.get_cell(static_cast<std::size_t>(col), static_cast<std::size_t>(row))) {
                    seeds.push_back(Node{col, row, roi.id});
                }
            }
        }
    }
    return seeds;
}

void MotionTracker::flood_fill(std::vector<Node>& seeds, BitGrid const& grid)
{
    int const cols = static_cast<int>(cols_);
    int const rows = static_cast<int>(rows_);
    int* const map = tags_.get();
    auto bit = [&](int col, int row) {
        return grid.get_cell(static_cast<std::size_t>(col), static_cast<std::size_t>(row));
    };
    auto open = [&](int col, int row) { return tag(map, col, row) == 0 && bit(col, row); };
    std::set<int> conflicts;
    while (!seeds.empty()) {
        Node const n = seeds.back();
        seeds.pop_back();
        assert(n.tag != 0);
        if (!bit(n.col, n.row)) {
            continue;
        }
        int const existing = tag(map, n.col, n.row);
        if (existing != 0) {
            if (existing != n.tag) {
                conflicts.insert(existing);
                conflicts.insert(n.tag);
            }
            continue;
        }
        int left = n.col;
        while (left > 0 && open(left - 1, n.row)) {
            --left;
        }
        int right = n.col;
        while (right + 1 < cols && open(right + 1, n.row)) {
            ++right;
        }
        for (int col = left; col <= right; ++col) {
            tag(map, col, n.row) = n.tag;
            if (n.row > 0 && open(col, n.row - 1)) {
                seeds.push_back(Node{col, n.row - 1, n.tag});
            }
            if (n.row + 1 < rows && open(col, n.row + 1)) {
                seeds.push_back(Node{col, n.row + 1, n.tag});
            }
        }
    }
    if (!conflicts.empty()) {
        // Two people reached one moving area: it belongs to neither.
        std::size_t const n = std::size_t{cols_} * rows_;
        for (std::size_t i = 0; i < n; ++i) {
            if (conflicts.count(map[i]) != 0) {
                map[i] = 0;
            }
        }
    }
}

void MotionTracker::fill_holes()
{
    std::size_t const n = std::size_t{cols_} * rows_;
    std::copy_n(tags_.get(), n, scratchTags_.get());
    int const cols = static_cast<int>(cols_);
    int const rows = static_cast<int>(rows_);
    if (rows >= 5 && cols >= 5) {
        for (int r = 2; r <= rows - 3; ++r) {
            for (int c = 2; c <= cols - 3; ++c) {
                int const t = tag(tags_.get(), c, r);
                if (t == 0) {
                    continue;
                }
                int const neighbours[4][2] = {{r, c - 1}, {r, c + 1}, {r + 1, c}, {r - 1, c}};
                for (auto const& [nr, nc] : neighbours) {
                    if (tag(scratchTags_.get(), nc, nr) == 0) {
                        fill_hole(nr, nc, t);
                    }
                }
            }
        }
    }
    // The tests read only the unfilled map, so one pass never builds on its
    // own fills.
    std::swap(tags_, scratchTags_);
}

void MotionTracker::fill_hole(int row, int col, int t)
{
    if (check_tag_in_neighborhood(col, row, 6, t, tags_.get(), previousTags_.get())) {
        tag(scratchTags_.get(), col, row) = t;
    }
}

bool MotionTracker::check_tag_in_neighborhood(int col, int row, int threshold, int t, int const* current,
                                              int const* previous) const
{
    int count = 0;
    for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
            if ((dr != 0 || dc != 0) && tag(current, col + dc, row + dr) == t) {
                ++count;
            }
        }
    }
    if (count >= threshold || previous == nullptr) {
        return count >= threshold;
    }
    for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
            if (tag(previous, col + dc, row + dr) == t) {
                ++count;
            }
        }
    }
    return count >= threshold;
}

bool MotionTracker::is_motion_detected(Roi const& roi, BitGrid const& grid) const
{
    MotionBlock const c = roi.center();
    int const d = roi.bottom_right.column - roi.top_left.column + 1;
    int const left = std::max(0, c.column - d);
    int const top = std::max(0, c.row - d);
    int const right = std::min(c.column + d, static_cast<int>(cols_) - 1);
    int const bottom = std::min(c.row + d, static_cast<int>(rows_) - 1);
    for (int row = top; row <= bottom; ++row) {
        for (int col = left; col <= right; ++col) {
            if (grid.get_cell(static_cast<std::size_t>(col), static_cast<std::size_t>(row))) {
                return true;
            }
        }
    }
    return false;
}

bool MotionTracker::enough_motion_for_tracking(Roi const& roi) const
{
    int const s = std::max(roi.bottom_right.column - roi.top_left.column, roi.bottom_right.row - roi.top_left.row);
    int const needed = s * s > 5 ? s * s / 3 : 2;
    int now = 0;
    int before = 0;
    for (int row = roi.top_left.row; row <= roi.bottom_right.row; ++row) {
        for (int col = roi.top_left.column; col <= roi.bottom_right.column; ++col) {
            now += tag(tags_.get(), col, row) == roi.id;
            before += tag(previousTags_.get(), col, row) == roi.id;
        }
    }
    return std::min(now, before) >= needed;
}

bool MotionTracker::find_horizontal_position(Roi& roi) const
{
    int const left = roi.top_left.column;
    int const right = roi.bottom_right.column;
    int const c = (left + right) / 2;
    int const cols = static_cast<int>(cols_);
    long sum = 0;
    int count = 0;
    auto walk = [&](int row, int from, int step, int end) {
        int misses = 0;
        for (int col = from; col != end + step && misses < 2; col += step) {
            if (tag(tags_.get(), col, row) == roi.id) {
                sum += col;
                ++count;
                misses = 0;
            } else {
                ++misses;
            }
        }
    };
    for (int row = roi.top_left.row; row <= roi.bottom_right.row; ++row) {
        walk(row, c, -1, 0);
        if (c + 1 <= cols - 1) {
            walk(row, c + 1, 1, cols - 1);
        }
    }
    if (count == 0) {
        return false;
    }
    float const mean = static_cast<float>(sum) / static_cast<float>(count);
    if (std::fabs(mean - static_cast<float>(left + right) / 2.0f) <= 1.0f) {
        return true;
    }
    int const width = right - left;
    roi.top_left.column = static_cast<int>(std::round(mean - static_cast<float>(width / 2)));
    roi.bottom_right.column = roi.top_left.column + width;
    roi.enforce_bounds(cols_, rows_);
    return true;
}

bool MotionTracker::find_vertical_position(Roi& roi) const
{
    int const h = roi.bottom_right.row - roi.top_left.row;
    for (int row = std::max(0, roi.top_left.row - 2 * h); row <= roi.bottom_right.row; ++row) {
        for (int col = roi.top_left.column; col <= roi.bottom_right.column; ++col) {
            if (tag(tags_.get(), col, row) == roi.id) {
                roi.top_left.row = row + (h + 1) / 2;
                roi.bottom_right.row = roi.top_left.row + h;
                roi.enforce_bounds(cols_, rows_);
                return true;
            }
        }
    }
    return true;
}

bool MotionTracker::update_position_from_motion(Roi& roi) const
{
    roi.enforce_bounds(cols_, rows_);
    if (!enough_motion_for_tracking(roi) || !find_horizontal_position(roi)) {
        return false;
    }
    find_vertical_position(roi);
    return true;
}

int MotionTracker::motion_block_count(MotionBlock a, MotionBlock b) const
{
    if (!tags_ || b.row >= static_cast<int>(rows_) || b.column >= static_cast<int>(cols_) || b.row < a.row ||
        a.row < 0 || a.column < 0) {
        return 0;
    }
    int count = 0;
    for (int row = a.row; row <= b.row; ++row) {
        for (int col = a.column; col <= b.column; ++col) {
            count += tag(tags_.get(), col, row) != 0;
        }
    }
    return count;
}

} // namespace director::detail
