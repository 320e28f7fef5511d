// A grid of booleans: the motion map that the application builds from the
// video pipeline's motion report. Cell (col, row) is element col + row * width.
//
// The text form cuts the cells into runs of equal values, alternating and
// always starting with a (possibly empty) run of false cells; each run length
// n is one character n + '#' below 88, or '!' and two such characters for
// n / 88 and n % 88 up to 7743.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace director {

inline constexpr char BG_MIN_SYMBOL = '#';
inline constexpr char BG_MAX_SYMBOL = 'z';

class BitGrid {
public:
    // 0 x 0 and not valid.
    BitGrid() = default;
    // All cells false, valid.
    BitGrid(std::size_t width, std::size_t height);
    // cells must number width * height.
    BitGrid(std::size_t width, std::size_t height, std::vector<bool> const& cells);
    // Text that is malformed leaves every cell false and the grid not valid;
    // runs past the last cell are cut off. A size whose cell count overflows
    // or exceeds 1 << 20 gives an empty grid that is not valid.
    BitGrid(std::size_t width, std::size_t height, std::string const& text);

    // For cells from outside: none when they do not number width * height.
    static std::optional<BitGrid> fromCells(std::size_t width, std::size_t height, std::vector<bool> const& cells);

    std::size_t get_width() const { return width_; }
    std::size_t get_height() const { return height_; }
    std::vector<bool> const& get_cells() const { return cells_; }
    bool is_valid() const { return valid_; }
    void set_validity(bool valid) { valid_ = valid; }

    // The cell must exist; callers clamp first.
    bool get_cell(std::size_t col, std::size_t row) const;
    void set_cell(std::size_t col, std::size_t row, bool value);
    // Into the grid; on a grid without cells both become 0.
    void clamp(int& col, int& row) const;

    std::string to_string() const;

private:
    bool decode(std::string const& text);

    std::size_t width_ = 0;
    std::size_t height_ = 0;
    std::vector<bool> cells_;
    bool valid_ = false;
};

} // namespace director
