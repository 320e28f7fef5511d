/*
 * Reports error numbers either as std::system_error in the system category or, where throwing is
 * impossible, as a printed line followed by termination.
 */
#include "kvos/kv_system_error.h"

#include <cstdio>
#include <exception>
#include <system_error>

#include <fmt/format.h>

namespace kv::detail {

[[noreturn]] void throw_system_error(int error, std::string_view signature)
{
    throw std::system_error(error, std::system_category(), fmt::format("{}: error({})", signature, error));
}

[[noreturn]] void throw_system_error(int error)
{
    throw std::system_error(error, std::system_category());
}

[[noreturn]] void terminate_with_error(int error, std::string_view signature)
{
    fmt::print("{}: error({})", signature, error);
    // std::terminate does not flush stdio, so buffered text would be lost without this.
    fflush(stdout);
    std::terminate();
}

} // namespace kv::detail
