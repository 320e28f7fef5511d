// The rule a settings-file line must pass before a shell may read it.
#pragma once

#include <string_view>

// True when the line is blank, a comment, or NAME=value whose value a POSIX
// shell takes literally and whose name changes no shell or loader behaviour.
bool verify_config_line(std::string_view line);
