// The reactor's timer descriptors. Making or setting one reports a failure
// to the caller as std::system_error carrying the system's errno; what a
// missing clock means (a failed connection, a stopped program) is the
// caller's to decide.
#pragma once

#include <chrono>
#include <memory>

#include "reactor/RegisteredDescriptor.h"

namespace velka {

// A CLOCK_MONOTONIC timerfd, non-blocking and close-on-exec, registered on
// `reactor` with no readiness armed; closed when its last holder lets go.
std::unique_ptr<RegisteredDescriptor> make_timer(socklib::Listener& reactor);

// First expiry after `first`, or at `first` on the monotonic clock when
// `absolute`; then every `interval`, or never again when it is zero. A zero
// `first` disarms the timer. Setting it also drops an expiry not yet read.
void set_timer(const RegisteredDescriptor& timer, std::chrono::nanoseconds first,
               std::chrono::nanoseconds interval = {}, bool absolute = false);

} // namespace velka
