#include "codec_pairing/timeline.h"

#include <ctime>

#include <fmt/format.h>

namespace codecsim {

Timeline::Timeline() : start_(std::chrono::steady_clock::now()) {}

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
    const double elapsed = duration<double>(steady_clock::now() - start_).count();
    const std::string stamped =
        fmt::format("{:02}:{:02}:{:02}.{:03} +{:.3f} {}\n", utc.tm_hour, utc.tm_min, utc.tm_sec, millis, elapsed, text);
    std::lock_guard guard(lock_);
    std::fputs(stamped.c_str(), stdout);
    std::fflush(stdout);
    if (file_) {
        std::fputs(stamped.c_str(), file_);
        std::fflush(file_);
    }
}

} // namespace codecsim
