// Lines of the framework go to the event log: the progress of a connection
// with the "velka: " prefix, errors, closes and drops as their bare text.
#pragma once

#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"

namespace velka::internal {

template <typename... Args>
void log(fmt::format_string<Args...> format, Args&&... args)
{
    jn::eventlog("velka: {}", fmt::format(format, std::forward<Args>(args)...));
}

// A line as it is, without the prefix.
template <typename... Args>
void logBare(fmt::format_string<Args...> format, Args&&... args)
{
    jn::eventlog(format, std::forward<Args>(args)...);
}

} // namespace velka::internal
