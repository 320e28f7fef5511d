#include "director/TovrinFramer.h"

#include "director/Config.h"

namespace director::detail {

TovrinFramer::TovrinFramer(Scene const&, Config const& config, Logger&) : config_(config) {}

Framing TovrinFramer::defaultFraming() const
{
    return Framing::fullOverview(config_.getPrimaryCamera());
}

} // namespace director::detail
