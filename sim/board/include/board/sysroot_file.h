// Small files under the system root that the models publish or watch
// (hardware-monitor attributes, board identity files).
#pragma once

#include <string>

namespace board {

// Writes `content` to the logical path, making its directories; nothing
// when the path leads out of the system root (a link to a file of the
// machine).
void write_sysroot_file(const std::string& logical, const std::string& content);
// The whole file, "" when it is missing.
std::string read_sysroot_file(const std::string& logical);

} // namespace board
