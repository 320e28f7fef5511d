#include "metricsd/ArcMonitor.h"

#include <fmt/format.h>

#include "audio/korvane_audio.h"
#include "eventlog/jn_eventlog.h"

namespace metricsd {

ArcMonitor::ArcMonitor(socklib::Listener& listener) : scheduler_(listener)
{
    scheduler_.later(PERIOD_MS, [this] { checkForFailure(); });
    jn::eventlog("ARC Monitor started\n");
}

void ArcMonitor::addListener(Listener* listener)
{
    listener_ = listener;
}

bool ArcMonitor::hasArcFailed()
{
    const int output = read_pcm9211_register(ARC_OUTPUT);
    if (output < 0) {
        jn::eventlog("ArcMonitor Warning: I2C read error for ARC_OUTPUT\n");
        return true;
    }
    // 0 and 1 route a transmitter's return channel; anything else none.
    if (output > 1)
        return false;
    const int status = read_pcm9211_register(ARC_STATUS);
    if (status < 0) {
        jn::eventlog("ArcMonitor Warning: I2C read error for ARC_STATUS\n");
        return true;
    }
    // A status that just changed may be the receiver still locking on.
    if (status == lastStatus_)
        return (status & 0x80) != 0;
    lastStatus_ = status;
    return false;
}

void ArcMonitor::checkForFailure()
{
    scheduler_.later(PERIOD_MS, [this] { checkForFailure(); });
    if (hasArcFailed()) {
        jn::eventlog("ArcMonitor Error: ARC out-of-sync or other audio error detected!\n");
        ++failures_;
    }
    if (countdown_ == 1) {
        countdown_ = CHECKS_PER_REPORT;
        if (listener_ && failures_ != 0) {
            listener_->on_error_metrics(
                Velka::KorvanePlatformErrorMetrics{"ARC_OUT_OF_SYNC", fmt::format("{}", failures_)});
            failures_ = 0;
        }
    } else {
        --countdown_;
    }
}

} // namespace metricsd
