// The multi-camera director's own factory functions.
#include "director/DirectorFactory.h"
#include "director/VessaDebugger.h"
#include "director/VessaDirector.h"

namespace director {

// In both functions the R connector and offset come before the L ones. Each pair shares a type, so
// swapped arguments would compile without complaint.
Director* DirectorFactory::createVessaDirector(Config const& config, Logger& logger, Scheduler& scheduler,
                                               VideoSwitch& videoSwitch, StateObserver& observer,
                                               CameraConnector& connectorR, CameraConnector& connectorL,
                                               CameraOffset const& offsetR, CameraOffset const& offsetL, bool osdDebug,
                                               SwitchingMode mode)
{
    // Made with new and handed out as a raw pointer, with nothing kept here, so the caller has to
    // see to its deletion.
    return new detail::VessaDirector(config, logger, scheduler, videoSwitch, observer, connectorR, connectorL, offsetR,
                                     offsetL, osdDebug, mode);
}

// Needs no observer, osdDebug flag or switching mode, yet returns the same Director type, so
// callers can drive either object through one interface.
Director* DirectorFactory::createVessaDebugger(Config const& config, Logger& logger, Scheduler& scheduler,
                                               VideoSwitch& videoSwitch, CameraConnector& connectorR,
                                               CameraConnector& connectorL, CameraOffset const& offsetR,
                                               CameraOffset const& offsetL)
{
    return new detail::VessaDebugger(config, logger, scheduler, videoSwitch, connectorR, connectorL, offsetR, offsetL);
}

} // namespace director
