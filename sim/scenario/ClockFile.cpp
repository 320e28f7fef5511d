/*
 * Gives the seconds elapsed since a zero point that is read from a file. Until the file yields a
 * valid line, elapsed() returns 0 and tries again at each call; after that the zero is kept and
 * the file is no longer read.
 */
#include "scenario/ClockFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <time.h>
#include <utility>

namespace scenario {

ClockFile::ClockFile(std::string path) : path_(std::move(path)) {}

std::optional<double> ClockFile::parse(const std::string& text)
{
    // Exactly one line is accepted, and its newline must be the last character.
    if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1)
        return std::nullopt;
    std::istringstream line(text);
    std::string wall, rest;
    double second = 0, since_boot = 0;
    int h = 0, m = 0;
    double s = 0;
    char colon1 = 0, colon2 = 0;
    if (!(line >> wall >> second >> since_boot) || line >> rest)
        return std::nullopt;
    std::istringstream time_of_day(wall);
    if (!(time_of_day >> h >> colon1 >> m >> colon2 >> s) || colon1 != ':' || colon2 != ':' || h < 0 || h > 23 ||
        m < 0 || m > 59 || !(s >= 0 && s < 61) || !std::isfinite(second) || second < 0 || !std::isfinite(since_boot) ||
        since_boot < 0)
        return std::nullopt;
    // Only the third field is used, the others are just checked: "12:30:05 8 340.5\n" gives 340.5.
    return since_boot;
}

double ClockFile::now()
{
    // This clock also counts time spent suspended, and the file's third field must be on the same
    // scale.
    timespec since_boot{};
    clock_gettime(CLOCK_BOOTTIME, &since_boot);
    return static_cast<double>(since_boot.tv_sec) + static_cast<double>(since_boot.tv_nsec) / 1e9;
}

double ClockFile::elapsed()
{
    std::lock_guard guard(lock_);
    if (!zero_) {
        // The run writes the file whole, by a rename: a partial file is
        // never seen, and one that holds no number is not taken.
        std::ifstream in(path_);
        if (in)
            zero_ = parse(std::string(std::istreambuf_iterator<char>(in), {}));
        if (!zero_)
            return 0;
    }
    // A zero point still ahead gives 0, not a negative time.
    return std::max(0.0, now() - *zero_);
}

} // namespace scenario
