// The director's log output, on the module logger "Director"; everything the
// director prints as debug is debug level 1.
#pragma once

#include "director/Logger.h"

class KorvaneDirectorLogger : public director::Logger {
public:
    KorvaneDirectorLogger();

    void print_error(std::string_view format, fmt::format_args&& args) const override;
    void print_info(std::string_view format, fmt::format_args&& args) const override;
    void print_debug(std::string_view format, fmt::format_args&& args) const override;
    // The director's internal trace is not wanted in the camera's log.
    void print_internal(std::string_view format, fmt::format_args&& args) const override;
};
