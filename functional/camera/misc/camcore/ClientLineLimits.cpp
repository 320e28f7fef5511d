#include "camcore/ClientLineLimits.h"

namespace {

// As the lines read, without their dots.
constexpr std::array<char const*, static_cast<std::size_t>(ClientLine::Kinds)> names = {
    "Connecting",          "Connected",     "Incompatibility detected",
    "Subscribing",         "Unsubscribing", "Standby - not subscribing",
    "Communication error", "Disconnected",
};

} // namespace

ClientLineLimits::ClientLineLimits(std::string const& module, director::Scheduler const& scheduler)
{
    for (std::size_t i = 0; i < limiters_.size(); ++i)
        limiters_[i] =
            std::make_unique<evlog::LineLimiter>(module + ": " + names[i], [&scheduler] { return scheduler.now(); });
}

bool ClientLineLimits::admit(ClientLine kind)
{
    return limiters_[static_cast<std::size_t>(kind)]->admit();
}
