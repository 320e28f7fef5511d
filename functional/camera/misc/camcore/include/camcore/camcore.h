// The camera application: start-up, the event loop and teardown, as one
// function that a program's main calls.
#pragma once

#include <chrono>

namespace camcore {

struct Options {
    // How long start-up waits for pairing to hand over the codec link's TLS
    // context before it gives up.
    std::chrono::milliseconds pairing_wait{std::chrono::minutes(2)};
};

// Brings the platform up, runs the event loop until SIGTERM or SIGINT and
// tears down in reverse. 0 after an orderly stop, 1 when start-up could not
// finish.
int run(const Options& options);

} // namespace camcore

// The program's main: run() with the default options. Arguments are not read.
int camcore_main(int argc, char** argv);
