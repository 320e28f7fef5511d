// The moment a scenario's clock starts, shared by the programs that play the
// same scenario (the camera's sensors and the detection stand-ins) and the
// person reading the run. The run writes the file whole when the scenario
// starts, one line: the wall-clock time of day (UTC, for the reader), the
// scenario second it starts from, and the seconds of the machine's monotonic
// clock since boot (as /proc/uptime shows them) at which that second began:
//
//     09:14:03.512 25 1052.93
//
// Until the file holds such a line the scenario stays at its start second.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace scenario {

class ClockFile {
public:
    explicit ClockFile(std::string path);

    // Seconds the scenario has run: 0 until the file gives its start, never
    // less than 0. From any thread.
    double elapsed();

    // The seconds since boot a file's text gives, if it is one such line.
    static std::optional<double> parse(const std::string& text);
    // The machine's monotonic clock, in seconds since boot.
    static double now();

private:
    std::string path_;
    std::mutex lock_;
    std::optional<double> zero_;
};

} // namespace scenario
