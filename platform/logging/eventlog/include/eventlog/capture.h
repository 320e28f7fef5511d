// Captures event-log messages in memory so tests can check their exact text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <eventlog/eventlog.h>

namespace evlog {

// Sends messages to memory for the life of the object and restores the
// previous sink afterwards. Only one capture may be active at a time.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Every message since construction (or the last clear), oldest first.
    std::vector<std::string> lines() const;
    // All messages joined, for substring checks.
    std::string text() const;
    bool contains(std::string_view needle) const;
    void clear();

private:
    eventlog_sink previous_;
};

} // namespace evlog
