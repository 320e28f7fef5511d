// Formatted lines through the director's Logger, its arguments passed as
// they are.
#pragma once

#include <string_view>

#include "director/Logger.h"

namespace director::detail {

template <typename... Args>
void logError(Logger const& logger, std::string_view format, Args const&... args)
{
    logger.print_error(format, fmt::format_args(fmt::make_format_args(args...)));
}

template <typename... Args>
void logInfo(Logger const& logger, std::string_view format, Args const&... args)
{
    logger.print_info(format, fmt::format_args(fmt::make_format_args(args...)));
}

template <typename... Args>
void logDebug(Logger const& logger, std::string_view format, Args const&... args)
{
    logger.print_debug(format, fmt::format_args(fmt::make_format_args(args...)));
}

template <typename... Args>
void logInternal(Logger const& logger, std::string_view format, Args const&... args)
{
    logger.print_internal(format, fmt::format_args(fmt::make_format_args(args...)));
}

} // namespace director::detail
