// The history of inter-lens focus calibrations in "focusoffset" of
// "/config/sysconfig" (newest 100, one line each, oldest first) and the
// rules that read it: the offsets to use and whether a calibration is due.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct FocusOffsetEntry {
    // Centre-to-left and centre-to-right offsets in focus motor steps.
    float CL;
    float CR;
    // Sensor 0's iris position and analog gain (dB) when it started.
    int iris;
    float gain;
    // Agreement of the two sweep directions; lower is better.
    float quality;
    // "Good" or "Bad".
    std::string light;
    // Local time, "%Y-%m-%d %H:%M:%S".
    std::string time;
};

extern const char* const CONFIG_FOLDER;
extern const char* const OFFSETS_CONFIG_FILE;

// `t` in whole seconds in the system's time zone ("UTC" when it cannot be
// told), as "2024-01-31 13:45:07".
std::string focus_offset_generate_time_stamp(std::chrono::system_clock::time_point t);
const char* yearfmt();

// The file opened for reading, created empty when missing; null when the
// folder is missing or the file cannot be opened or is refused (a FIFO, say:
// nothing ever waits on it).
FILE* focus_offset_open_file();
// The accepted entries from the stream's position on; bad or over-long
// lines are skipped, and a line with a number outside its range or not
// finite is refused with a line naming the file. A null stream gives none.
std::vector<FocusOffsetEntry> focus_offset_entries_get(FILE* file);
// The file's entries plus `entry`, the newest 100, written to a new file
// that replaces the old one whole. 0, or the error number when the new file
// could not be written (the old one stays as it was).
int focus_offset_entry_add(const FocusOffsetEntry& entry, FILE* file);
// One line of the file for `entry`, with its newline.
std::string focus_offset_entry_line(const FocusOffsetEntry& entry);

// Under the lock "FocusOffsetAnalyzerFile":
void focus_offset_analyzer_add_offset(FocusOffsetEntry entry);
// The most common whole CL and CR of the good entries (light "Good", iris
// at most 49), of all entries when none is good; {0, 0} for none.
std::pair<float, float> focus_offset_analyzer_get_offset();
// True when no good entry exists or the newest is more than 24 hours old.
bool focus_offset_analyzer_need_new_offset();
