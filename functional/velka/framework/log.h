// Every line of the framework goes to the event log with the "velka: "
// prefix.
#pragma once

#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"

namespace velka::internal {

template <typename... Args>
void log(fmt::format_string<Args...> format, Args&&... args)
{
    jn::eventlog("velka: {}", fmt::format(format, std::forward<Args>(args)...));
}

} // namespace velka::internal
