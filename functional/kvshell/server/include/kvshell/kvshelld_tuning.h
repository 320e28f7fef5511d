// Limits of the kvshell server that the camera never changes; tests shorten
// them, and replace its pause, to run without waiting for real time.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace kvshell {

struct ServerTuning {
    // A program sends its connection request at once...
    std::chrono::milliseconds request_time{5000};
    // ...a person types the answer to the password prompt.
    std::chrono::milliseconds answer_time{60000};
    // Places that connections without a proved identity (still in their
    // handshake, or with a wrong password) may hold together. A new
    // connection that finds them all taken, or no place left at all, ends
    // one of them: one with a wrong password first, then the oldest of those
    // that made the least progress. So many that a person typing the
    // password outlasts a few seconds of ten newcomers a second.
    size_t unauthenticated_places = 32;
    // Holds the connection's own task for `pause` (0: not at all), or less
    // when `wake_fd` turns readable (the server stopping, the peer gone, the
    // answer moved up in line). True when the whole pause has passed.
    std::function<bool(std::chrono::milliseconds pause, int wake_fd)> pause;
    // The clock of the password brake.
    std::function<std::chrono::steady_clock::time_point()> now;
};

// The tuning that kvshelldInit copies into each new server.
ServerTuning& server_tuning();

} // namespace kvshell
