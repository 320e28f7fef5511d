// What a judge of a played meeting may expect of the director when one
// talker follows another: the director hands the floor over only once the
// speaker it holds has been silent for two seconds, and hears that speaker
// as not silent while a voice comes near enough to them.
#pragma once

#include "scenario/Scenario.h"

namespace scenario {

// True when the voice of `talker`, talking from `from` on, may keep the
// person who talked last held as the director's speaker: that speaker has
// not yet expired, and the tracker's scatter of the talker's voice reaches
// where the director still matches it to them. A judge then cannot expect
// the talker framed.
bool voiceHoldsLastTalker(Scenario const& scenario, Person const& talker, double from);

} // namespace scenario
