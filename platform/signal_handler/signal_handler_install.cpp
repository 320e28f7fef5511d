// Linked into programs only: installs the crash handler before main runs.
#include "signal_handler/signal_handler.h"

namespace {

__attribute__((constructor)) void install_crash_handler()
{
    register_signal_handlers();
}

} // namespace
