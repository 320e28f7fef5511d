// Peer processes for the link tests.
#pragma once

#include "testsupport/progrun.h"
#include "velka_transport_testing/tls_credentials.h"

namespace linktest {

// A peer program the test talks to while it runs.
using progrun::Child;

} // namespace linktest
