// How the kv:: classes report a failed system call.
#pragma once

#include <string_view>

namespace kv::detail {

// Throws std::system_error(error, system category, "<signature>: error(<error>)").
[[noreturn]] void throw_system_error(int error, std::string_view signature);
// Throws std::system_error(error, system category) without a text.
[[noreturn]] void throw_system_error(int error);
// Prints the same text on standard output and ends the process; for
// destructors, which cannot throw.
[[noreturn]] void terminate_with_error(int error, std::string_view signature);

} // namespace kv::detail
