// What image pipeline 0 and 1 can show: the sensor's vertical read-out
// window a crop needs, and the search that moves, narrows and un-rolls a crop
// until the pipeline can show it on the sensor. They run on the event-loop
// thread and keep no state; the window start is read from the sensor driver.
#pragma once

#include "camcore/AdjustedCrop.h"
#include "director/CameraTraits.h"
#include "director/Crop.h"
#include "director/Framing.h"
#include "logging/logger.h"

// The framing's roll-compensated crop, logged.
director::RotatedRectangle getRollCompensatedCrop(director::Framing const& framing, logging::Logger const& logger);
// A NaN roll asks for the roll that compensates `tilt`.
director::Framing createRolledFraming(director::Crop const& crop, float roll, float tilt,
                                      director::CameraTraits const& camera);
// The read-out window start (units of two rows, 0..486) that holds the crop
// with a margin below (as much of it as the window has room for); the
// current one when it already does, and always for the wide camera.
int calcVWinPos(director::CameraTraits const& camera, AdjustedCrop const& crop);
// The requested crop when the pipeline can show it, else the crop put on the
// sensor with the largest roll the pipeline can give it (at most a little
// narrower and nearer the middle), else the plain crop without roll, moved
// onto the sensor where it is not. Every crop returned lies on the sensor,
// and the search looks at a few dozen candidates whatever the request. A
// crop whose centre or width is not a number, or one that fits nowhere, is
// refused with a log line: the result is then not valid (`isValid()` false)
// and the crop shown stays.
AdjustedCrop ensureLegal(int pipeline, director::CameraTraits const& camera, AdjustedCrop const& requested,
                         director::Crop const& plain, logging::Logger const& logger);
// The candidate when the pipeline can rotate it, else the plain crop unrolled
// (moved onto the sensor where it is not).
AdjustedCrop capRoll(int pipeline, director::CameraTraits const& camera, director::Crop const& plain,
                     AdjustedCrop candidate, logging::Logger const& logger);
