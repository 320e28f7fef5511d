/*
 * Prints each event as one line stamped with UTC time and seconds since boot, to standard output
 * and, once write_to has opened one, to a file too. Both methods take the same lock, so lines from
 * several threads do not mix and the file is not swapped in the middle of a line.
 */
#include "codec_pairing/timeline.h"

#include <chrono>
#include <ctime>
#include <time.h>

#include <fmt/format.h>

namespace codecsim {

Timeline::Timeline() = default;

Timeline::~Timeline()
{
    if (file_)
        std::fclose(file_);
}

bool Timeline::write_to(const std::string& path)
{
    std::lock_guard guard(lock_);
    if (file_)
        std::fclose(file_);
    // Mode "w" empties an existing file and "e" keeps the descriptor from programs started by
    // exec. If opening fails, file_ is null and lines go to standard output alone.
    file_ = std::fopen(path.c_str(), "we");
    return file_ != nullptr;
}

void Timeline::line(const std::string& text)
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    // The clock /proc/uptime shows, so that a script stamps its own events on
    // it too; it never steps when the wall clock does.
    timespec since_boot{};
    clock_gettime(CLOCK_BOOTTIME, &since_boot);
    const double monotonic = static_cast<double>(since_boot.tv_sec) + since_boot.tv_nsec / 1e9;
    const std::string stamped = fmt::format("{:02}:{:02}:{:02}.{:03} +{:.3f} {}\n", utc.tm_hour, utc.tm_min, utc.tm_sec,
                                            millis, monotonic, text);
    std::lock_guard guard(lock_);
    std::fputs(stamped.c_str(), stdout);
    std::fflush(stdout);
    if (file_) {
        std::fputs(stamped.c_str(), file_);
        std::fflush(file_);
    }
}

} // namespace codecsim
