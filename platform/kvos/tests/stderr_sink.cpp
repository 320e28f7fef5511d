// Fatal KVOS errors end in the event log; on a test machine the log is more
// useful on standard error, where the test output shows it.
#include "eventlog/eventlog.h"

namespace {

const bool sink_chosen = [] {
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    return true;
}();

} // namespace
