#include "eventlog/jn_eventlog.h"

#include "eventlog/fmt_format.h"
#include "eventlog/peer_lines.h"

namespace {

// Long enough for nearly every line; longer ones move to the heap.
using eventlog_buffer = fmt::basic_memory_buffer<char, 500>;

} // namespace

void jn::veventlog(fmt::string_view format, fmt::format_args args)
{
    eventlog_buffer buffer;
    fmt::vformat_to(fmt::appender(buffer), format, args);
    const std::string_view line(buffer.data(), buffer.size());
    if (!evlog::admitLine(std::string_view(format.data(), format.size()), line))
        return;
    evlog::AdmittedLine admitted;
    ::eventlogwrite(buffer.data(), static_cast<int>(buffer.size()));
}

void jn::veventlog_die(fmt::string_view format, fmt::format_args args)
{
    eventlog_buffer buffer;
    fmt::vformat_to(fmt::appender(buffer), format, args);
    ::eventlog_die("%.*s", static_cast<int>(buffer.size()), buffer.data());
}
