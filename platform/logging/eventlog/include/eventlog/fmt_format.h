// <fmt/format.h> for the files that format into a buffer of their own.
#pragma once

#include <fmt/format.h>

// Every call that formats into a buffer (fmt::format_to, fmt::vformat_to,
// fmt::memory_buffer) runs fmt's formatting engine, a function template that
// the compiler would otherwise instantiate, optimise and sanitize again in
// every file that calls it: seconds of compile time each, for a function the
// shared fmt library already exports. Declaring its instantiation here makes
// those files call the library's. Later versions of fmt declare it
// themselves, with another signature. Only GCC, which built Debian's
// library, is sent there: clang mangles the instantiation's parameter types
// (a dependent std::is_same) another way, finds no such symbol and fails to
// link, so under clang every file instantiates its own copy.
#if !defined(FMT_HEADER_ONLY) && FMT_VERSION < 100000 && !defined(__clang__)
extern template void fmt::detail::vformat_to<char>(fmt::detail::buffer<char>&, fmt::string_view, fmt::format_args,
                                                   fmt::detail::locale_ref);
#endif
