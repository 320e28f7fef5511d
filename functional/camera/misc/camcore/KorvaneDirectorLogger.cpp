#include "camcore/KorvaneDirectorLogger.h"

#include "logging/logger.h"

namespace {

logging::Logger& module()
{
    return logging::getLogger("Director");
}

} // namespace

KorvaneDirectorLogger::KorvaneDirectorLogger()
{
    module().enableDebugLevel(1);
}

void KorvaneDirectorLogger::print_error(std::string_view format, fmt::format_args&& args) const
{
    module().print_error(format, std::move(args));
}

void KorvaneDirectorLogger::print_info(std::string_view format, fmt::format_args&& args) const
{
    module().print_info(format, std::move(args));
}

void KorvaneDirectorLogger::print_debug(std::string_view format, fmt::format_args&& args) const
{
    module().print_debug(1, format, std::move(args));
}

void KorvaneDirectorLogger::print_internal(std::string_view, fmt::format_args&&) const {}
