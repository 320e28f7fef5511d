/*
 * Builds the stateful director and hands it out as a plain Director. The object comes from new and
 * the factory keeps no pointer to it, so the caller owns it.
 */
#include "director/DirectorFactory.h"

#include "director/StatefulDirector.h"

namespace director {

Director* DirectorFactory::createStatefulDirector(Config const& config, Logger& logger, Scheduler& scheduler,
                                                  VideoControl& videoControl, StateObserver& observer,
                                                  NameLabelPainter& painter, FaceRecognitionService* faceRecognition)
{
    return new detail::StatefulDirector(config, logger, scheduler, videoControl, observer, painter, faceRecognition);
}

} // namespace director
