// Reading the focus offsets file's lines into entries. Apart from the rest of
// the file's code: in one translation unit with the time stamps' parsing,
// GCC 12 at -O2 warns of an uninitialised variable inside the date library.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>

#include "eventlog/eventlog.h"
#include "focus_korvane/focus_offset.h"

namespace {

// Longest accepted line with its newline; keeps the scanned texts in their
// buffers.
constexpr size_t MAX_LINE = 110;

std::string logicalPath()
{
    return std::string(CONFIG_FOLDER) + "/" + OFFSETS_CONFIG_FILE;
}

struct Range {
    double low;
    double high;
};

// Steps: the calibration looks for the offsets no farther than this.
constexpr Range OFFSET_RANGE{-15.0, 15.0};
// Motor positions are the driver's signed 32-bit units; -1 is a position
// that could not be read.
constexpr Range IRIS_RANGE{static_cast<double>(std::numeric_limits<int32_t>::min()),
                           static_cast<double>(std::numeric_limits<int32_t>::max())};
// dB: the sensors' analog gain (-9.54 to 17.51) as the line rounds it.
constexpr Range GAIN_RANGE{-10.0, 18.0};
// The agreement of the sweep's two directions: 0 is perfect, 1 none found.
constexpr Range QUALITY_RANGE{0.0, 1.0};

// One number of a line: its name, its text, where it goes (a float or the
// iris) and its range.
struct Field {
    const char* name;
    const char* text;
    float* real;
    int* whole;
    Range range;
};

// Converts the field's text into its place. A text that is no number is a
// line of another format and skipped quietly; a number outside its range,
// or not finite, is refused with a line naming the file, since it would
// become the motors' offsets.
bool take(const Field& f, int number)
{
    char* end = nullptr;
    errno = 0;
    const double value =
        f.real ? static_cast<double>(std::strtof(f.text, &end)) : static_cast<double>(std::strtol(f.text, &end, 10));
    if (end == f.text || *end != '\0')
        return false;
    const bool overflow = !f.real && errno == ERANGE;
    if (overflow || !std::isfinite(value) || value < f.range.low || value > f.range.high) {
        eventlog("focus offsets: skipped line %d of %s: %s %s not within [%.10g, %.10g]\n", number,
                 logicalPath().c_str(), f.name, f.text, f.range.low, f.range.high);
        return false;
    }
    if (f.real)
        *f.real = static_cast<float>(value);
    else
        *f.whole = static_cast<int>(value);
    return true;
}

} // namespace

std::vector<FocusOffsetEntry> focus_offset_entries_get(FILE* file)
{
    std::vector<FocusOffsetEntry> entries;
    if (!file)
        return entries;
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    int number = 0;
    while ((length = ::getline(&line, &capacity, file)) > 0) {
        ++number;
        if (static_cast<size_t>(length) > MAX_LINE)
            continue;
        // The numbers are scanned as texts and converted apart: a value that
        // does not fit its type must be refused, not converted.
        char cl[MAX_LINE];
        char cr[MAX_LINE];
        char iris[MAX_LINE];
        char gain[MAX_LINE];
        char quality[MAX_LINE];
        char light[MAX_LINE];
        char time[MAX_LINE];
        if (std::sscanf(line,
                        "CL: %109[^,], CR: %109[^,], iris: %109[^,], gain: %109[^,], quality: %109[^,], "
                        "light: %109[^,], time: %109[^\n]",
                        cl, cr, iris, gain, quality, light, time) != 7)
            continue;
        FocusOffsetEntry e{};
        const Field fields[] = {
            {"CL", cl, &e.CL, nullptr, OFFSET_RANGE},
            {"CR", cr, &e.CR, nullptr, OFFSET_RANGE},
            {"iris", iris, nullptr, &e.iris, IRIS_RANGE},
            {"gain", gain, &e.gain, nullptr, GAIN_RANGE},
            {"quality", quality, &e.quality, nullptr, QUALITY_RANGE},
        };
        if (!std::all_of(std::begin(fields), std::end(fields), [&](const Field& f) { return take(f, number); }))
            continue;
        e.light = light;
        e.time = time;
        entries.push_back(std::move(e));
    }
    ::free(line);
    return entries;
}
