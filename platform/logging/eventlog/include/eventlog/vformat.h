// printf-style formatting into a std::string, shared by the event log and the
// log library.
#pragma once

#include <cstdarg>
#include <string>

namespace evlog {

// printf-style formatting of a va_list into a string of any length; the
// caller's list is left untouched (each pass works on a copy).
std::string vformat(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

} // namespace evlog
