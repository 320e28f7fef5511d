#include "director/BitGrid.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <limits>

namespace director {

namespace {

constexpr std::size_t symbolCount = BG_MAX_SYMBOL - BG_MIN_SYMBOL + 1; // 88
constexpr std::size_t longestRun = symbolCount * symbolCount - 1;      // 7743
constexpr char longRunPrefix = '!';
// Far more cells than any grid of the camera has (the motion map is 78 x 45),
// so a size from outside cannot make the grid allocate without limit.
constexpr std::size_t maxCellCount = std::size_t{1} << 20;

bool isSymbol(char c)
{
    return c >= BG_MIN_SYMBOL && c <= BG_MAX_SYMBOL;
}

char symbol(std::size_t n)
{
    return static_cast<char>(BG_MIN_SYMBOL + n);
}

void appendRun(std::string& text, std::size_t n)
{
    // A longer run goes out in pieces joined by empty runs of the other
    // value, which the decoder reads back as one run.
    while (n > longestRun) {
        appendRun(text, longestRun);
        text += symbol(0);
        n -= longestRun;
    }
    if (n < symbolCount) {
        text += symbol(n);
    } else {
        text += longRunPrefix;
        text += symbol(n / symbolCount);
        text += symbol(n % symbolCount);
    }
}

bool countFits(std::size_t width, std::size_t height, std::size_t count)
{
    if (width != 0 && height > std::numeric_limits<std::size_t>::max() / width) {
        return false;
    }
    return count == width * height;
}

bool sizeFits(std::size_t width, std::size_t height)
{
    // A product that wraps around is refused by countFits.
    return countFits(width, height, width * height) && width * height <= maxCellCount;
}

} // namespace

BitGrid::BitGrid(std::size_t width, std::size_t height) : width_(width), height_(height), valid_(true)
{
    // A size whose cell count overflows is a programming error.
    assert(countFits(width, height, width * height));
    cells_.assign(width * height, false);
}

BitGrid::BitGrid(std::size_t width, std::size_t height, std::vector<bool> const& v)
    : width_(width), height_(height), cells_(v), valid_(true)
{
    // clang-format off
    assert(v.size() == width*height);
    // clang-format on
}

BitGrid::BitGrid(std::size_t width, std::size_t height, std::string const& text)
{
    // The text form comes from outside: a size that overflows or is too
    // large leaves the grid empty and not valid, before anything is allocated.
    if (!sizeFits(width, height)) {
        return;
    }
    width_ = width;
    height_ = height;
    cells_.assign(width * height, false);
    valid_ = true;
    if (!decode(text)) {
        std::fill(cells_.begin(), cells_.end(), false);
        valid_ = false;
    }
}

std::optional<BitGrid> BitGrid::fromCells(std::size_t width, std::size_t height, std::vector<bool> const& cells)
{
    if (!countFits(width, height, cells.size())) {
        return std::nullopt;
    }
    return BitGrid(width, height, cells);
}

bool BitGrid::decode(std::string const& text)
{
    std::string symbols;
    for (char c : text) {
        if (c == '\0') {
            break;
        }
        if (!std::isspace(static_cast<unsigned char>(c))) {
            symbols += c;
        }
    }
    std::size_t cell = 0;
    bool value = false;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        std::size_t n = 0;
        if (symbols[i] == longRunPrefix) {
            if (i + 2 >= symbols.size() || !isSymbol(symbols[i + 1]) || !isSymbol(symbols[i + 2])) {
                return false;
            }
            n = (symbols[i + 1] - BG_MIN_SYMBOL) * symbolCount + (symbols[i + 2] - BG_MIN_SYMBOL);
            i += 2;
        } else if (isSymbol(symbols[i])) {
            n = symbols[i] - BG_MIN_SYMBOL;
        } else {
            return false;
        }
        // A text made for a larger grid fills this one and the rest of it is
        // ignored, so grids of another size still decode.
        n = std::min(n, cells_.size() - cell);
        std::fill_n(cells_.begin() + static_cast<std::ptrdiff_t>(cell), n, value);
        cell += n;
        value = !value;
    }
    return true;
}

bool BitGrid::get_cell(std::size_t col, std::size_t row) const
{
    assert(col < width_ && row < height_);
    return cells_[col + row * width_];
}

void BitGrid::set_cell(std::size_t col, std::size_t row, bool value)
{
    assert(col < width_ && row < height_);
    cells_[col + row * width_] = value;
}

void BitGrid::clamp(int& col, int& row) const
{
    if (width_ == 0 || height_ == 0) {
        // No cell to clamp to: the first position rather than -1.
        col = 0;
        row = 0;
        return;
    }
    auto limit = [](int& v, std::size_t size) {
        if (v < 0) {
            v = 0;
        } else if (static_cast<std::size_t>(v) >= size) {
            v = static_cast<int>(size) - 1;
        }
    };
    limit(col, width_);
    limit(row, height_);
}

std::string BitGrid::to_string() const
{
    std::string text;
    bool value = false;
    std::size_t run = 0;
    for (bool cell : cells_) {
        if (cell != value) {
            appendRun(text, run);
            value = cell;
            run = 0;
        }
        ++run;
    }
    appendRun(text, run);
    return text;
}

} // namespace director
