#pragma once

#include <string>

namespace velka {

// 32 raw bytes naming an interface; compared and sorted byte-wise.
using TypeId = std::string;

} // namespace velka
