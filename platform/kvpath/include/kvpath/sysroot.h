// The one system root. Every fixed absolute path of the platform is opened
// through these calls, which put $KV_SYSROOT in front of it; with the
// variable unset or empty the root is "/" and nothing changes. /proc is never
// prefixed. Messages keep showing the logical path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

extern "C" {

// The root in use: "" for "/", else the value of KV_SYSROOT without a
// trailing "/".
const char* kvpath_sysroot(void);
// Writes the physical path of `logical` to dst. 1 on success, 0 when it does
// not fit.
int kvpath_sysroot_path(char* dst, size_t dst_len, const char* logical);
}

namespace kvpath {

std::string sysroot();
// The physical path of an absolute logical path; relative paths and /proc
// are returned unchanged.
std::string sysroot_path(std::string_view logical);

} // namespace kvpath
