// A logger that keeps its error lines, from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "logging/logger.h"

class RecordingLogger : public logging::NullLogger {
public:
    void print_error(std::string_view format, fmt::format_args&& args) const override
    {
        std::lock_guard lock(mutex_);
        errors_.push_back(fmt::vformat(fmt::string_view(format.data(), format.size()), args));
    }
    std::vector<std::string> errors() const
    {
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<std::string> errors_;
};
