// Lines of the framework go to the event log: the progress of a connection
// with the "velka: " prefix, errors, closes and drops as their bare text.
// Each is written only once a limiter of its own kind has admitted it, so the
// kinds of a peer's call do not judge it again.
#pragma once

#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"
#include "eventlog/peer_lines.h"

namespace velka::internal {

template <typename... Args>
void log(fmt::format_string<Args...> format, Args&&... args)
{
    evlog::AdmittedLine admitted;
    jn::eventlog("velka: {}", fmt::format(format, std::forward<Args>(args)...));
}

// A line as it is, without the prefix.
template <typename... Args>
void logBare(fmt::format_string<Args...> format, Args&&... args)
{
    evlog::AdmittedLine admitted;
    jn::eventlog(format, std::forward<Args>(args)...);
}

} // namespace velka::internal
