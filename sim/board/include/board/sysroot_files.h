// Plain files that a model lays out under the system root (sysfs attributes,
// settings), by their logical paths.
#pragma once

#include <string>

namespace board {

// Writes the whole file, creating its directories.
void write_sysroot_file(const std::string& logical, const std::string& content);
// The whole file, "" when it cannot be read.
std::string read_sysroot_file(const std::string& logical);

} // namespace board
