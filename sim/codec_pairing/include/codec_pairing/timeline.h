// The stand-in's record of what happened on the codec link: one line per
// event, stamped with the wall-clock time of day (UTC), for the person
// reading it, and with the machine's monotonic clock in seconds since boot
// ("+12345.678"), on which durations are judged: the wall clock may step.
// On standard output and optionally in a file.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace codecsim {

class Timeline {
public:
    Timeline();
    ~Timeline();
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    // Also writes every line to `path` (created anew); false when it cannot
    // be opened.
    bool write_to(const std::string& path);
    // From any thread.
    void line(const std::string& text);

private:
    std::mutex lock_;
    FILE* file_ = nullptr;
};

} // namespace codecsim
