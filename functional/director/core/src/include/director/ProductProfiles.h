// The product profiles: each builds the one Config of a product, with its
// cameras and lenses, its calibration file and its rule for important people.
// Every profile's Config is built on its first use and lives until exit.
// This camera uses the korvane profile.
#pragma once

#include "director/Config.h"
#include "director/TabularDistortion.h"

namespace director {

// The application's configuration; it loads the calibration file into it.
Config& mutableKorvaneConfig();
Config const& korvaneConfig();

Config const& vessaConfig();
Config const& ruwenConfig();
Config const& tollekConfig();
Config const& pelvorConfig();
Config const& skiltorConfig();
Config const& fennigConfig();
Config const& tovrinConfig();

// Replaces the fennig lens; every camera built from that profile sees the new
// lens at once.
void setFennigDistortion(TabularDistortion const& distortion);

} // namespace director
