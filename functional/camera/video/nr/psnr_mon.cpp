// The PSNR monitor: a gain-to-PSNR table read from a text file, and the line
// parsers of that file and of a settings-tuning text.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "comcore/console_output.h"
#include "nr/nr.h"

namespace {

constexpr const char* SEPARATORS = ";";
constexpr size_t LINE_SIZE = 2048;

// The next field as a number; false when there is none or it is no number.
bool next_number(char* line, char** save, float* value)
{
    // A run of separators counts as one, so "b;;;42.25;;3.2" has three fields and an empty field
    // never takes a position.
    char* field = strtok_r(line, SEPARATORS, save);
    if (!field)
        return false;
    char* end = nullptr;
    const double v = std::strtod(field, &end);
    // strtod stops at the first character it cannot use, so a line end or unit after the number
    // passes.
    if (end == field)
        return false;
    *value = static_cast<float>(v);
    return true;
}

} // namespace

// The fields are a label, the PSNR, then the gain. A failure returns the missing field's number,
// counted from 1, and *psnr may already be written. The line is cut up in place.
int read_psnr_line(char* line, float* gain, float* psnr)
{
    char* save = nullptr;
    if (!strtok_r(line, SEPARATORS, &save))
        return 2;
    if (!next_number(nullptr, &save, psnr))
        return 2;
    if (!next_number(nullptr, &save, gain))
        return 3;
    return 0;
}

int read_setting_line(char* line, int* index, float* value, float* values, int count)
{
    char* save = nullptr;
    float number = 0;
    // The negated test also refuses NaN, and the upper bound keeps the cast to int in range.
    if (!next_number(line, &save, &number) || !(number >= 0) || number > 1e9f)
        return 1;
    *index = static_cast<int>(number);
    if (!next_number(nullptr, &save, value))
        return 2;
    // values[0] is field 3: "4;1.5;1" with a count of 3 fails at i = 1 and returns 4.
    for (int i = 0; i < count; ++i)
        if (!next_number(nullptr, &save, &values[i]))
            return i + 3;
    return 0;
}

int read_header_line(char* line, float* values, int* count)
{
    char* save = nullptr;
    strtok_r(line, SEPARATORS, &save);
    strtok_r(nullptr, SEPARATORS, &save);
    for (int i = 0; i < *count; ++i) {
        if (!next_number(nullptr, &save, &values[i])) {
            *count = i;
            return i + 3;
        }
    }
    return 0;
}

psnr_mon* psnr_mon_create_from_file(FILE* file)
{
    if (!file)
        return nullptr;
    auto* monitor = new psnr_mon;
    monitor->count = 0;
    char line[LINE_SIZE];
    while (monitor->count < PSNR_MON_MAX_ENTRIES && std::fgets(line, sizeof line, file)) {
        float gain = 0, psnr = 0;
        // A gain that is no finite number would make the table unsortable.
        if (read_psnr_line(line, &gain, &psnr) != 0 || !std::isfinite(gain) || !std::isfinite(psnr))
            break;
        monitor->entries[monitor->count++] = {std::floor(gain), psnr};
    }
    if (monitor->count == 0) {
        delete monitor;
        return nullptr;
    }
    // The lookup is a binary search and needs ascending gains, whatever the file's order. Entries
    // whose gains floor to the same number end up in no defined order.
    std::sort(monitor->entries, monitor->entries + monitor->count,
              [](const psnr_mon_entry& a, const psnr_mon_entry& b) { return a.gain < b.gain; });
    return monitor;
}

float psnr_mon_lookup(const psnr_mon* monitor, float gain)
{
    if (!monitor || monitor->count == 0)
        return NAN;
    const psnr_mon_entry* first = monitor->entries;
    const psnr_mon_entry* last = monitor->entries + monitor->count - 1;
    // The clamp keeps the key at or above the first gain, so upper_bound cannot return the first
    // entry and found - 1 stays inside the table. With gains 0, 3 and 6, a gain of 4.5 becomes 4
    // and finds 3, while 100 becomes 6. NaN takes the first entry.
    const float key = std::isnan(gain) ? first->gain : std::clamp(std::floor(gain), first->gain, last->gain);
    // The last entry whose gain is not above the key.
    const psnr_mon_entry* found =
        std::upper_bound(first, last + 1, key, [](float k, const psnr_mon_entry& e) { return k < e.gain; });
    return (found - 1)->psnr;
}

void psnr_mon_dump(const psnr_mon* monitor, console_output* out)
{
    if (!monitor)
        return;
    for (int i = 0; i < monitor->count; ++i)
        con_out(out, "Gain %fdB, psnr %fdB\n", static_cast<double>(monitor->entries[i].gain),
                static_cast<double>(monitor->entries[i].psnr));
}

void psnr_mon_release(psnr_mon* monitor)
{
    delete monitor;
}
