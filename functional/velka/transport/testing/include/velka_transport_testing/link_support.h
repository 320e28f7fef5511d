// The codec link's two ends (velka_link_fixtures/link_ends.h) with the
// tests' reactor turning.
#pragma once

#include <functional>

#include "reactor/Listener.h"
#include "testsupport/poll_until.h"
#include "velka_link_fixtures/link_ends.h"

namespace linktest {

// Polls until `done` holds; false when it still does not after many turns.
using testsupport::pollUntil;

} // namespace linktest
