// Auto focus's debug output, filtered by one numbered level: to the console
// session that enabled debug output, optionally to the system log (fragments
// joined into lines) and to "/tmp/focus.log". Level 0 is for printouts that
// are always wanted, 1 for decisions, 2 for per-step details, 3..5 for the
// finest traces. Also the histogram helpers of the focus printouts.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

void focus_logger_debug_print(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A searcher's line at `level`: a new line (`prefix` set) starts with
// "name: "; a format ending in a newline makes the next one new. Lines
// hidden by the level are not formatted and leave `prefix` as it is.
void focus_logger_prefixed_vprint(int level, bool& prefix, const std::string& name, const char* format, va_list args);
// Written whatever the level, and to the event log as an error.
void focus_logger_error_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
int focus_logger_debug_print_get_level();
void focus_logger_debug_print_set_level(int level);
void focus_logger_send_debug_to_syslog(bool on);
// Creates (truncates) "/tmp/focus.log" and copies every written text to it;
// nothing when it is already on or the file cannot be created.
void focus_logger_debug_log_to_file_start();
// Creates (truncates) the file at logical path `logical` for writing, mode
// 0600, never through a symbolic link; null when it cannot.
FILE* focus_open_private_file(const char* logical);
// Flushes and closes the file; nothing when it is off.
void focus_logger_debug_log_to_file_stop();

// counts[v] = occurrences of v, for v = 0..max(values). A negative value
// throws std::out_of_range.
std::vector<unsigned> makeHistogram(const std::vector<int>& values);
// [first, last) spans the non-zero entries; both are the histogram's ends
// when there is none.
void findNonzeroHistogramElements(const std::vector<unsigned>& histogram, std::vector<unsigned>::const_iterator& first,
                                  std::vector<unsigned>::const_iterator& last);
// Texts to print "%4s" each: the indices of the non-zero span, the marker
// "\n", then their counts; "<Histogram is empty>" for an empty histogram.
std::vector<std::string> layoutHistogram(const std::vector<unsigned>& histogram);
