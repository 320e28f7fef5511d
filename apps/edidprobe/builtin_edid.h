// The EDID that --set-edid writes: a base block and a CEA-861 extension,
// 1920x1080 at 148.5 MHz preferred.
#pragma once

#include <array>
#include <cstdint>

constexpr unsigned BUILTIN_EDID_SIZE = 256;
extern const std::array<uint8_t, BUILTIN_EDID_SIZE> builtin_edid;
