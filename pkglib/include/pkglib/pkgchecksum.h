// The plain 32-bit byte sum a package carries in bytes 4 to 7 of its header.
// It only detects damage; it proves nothing about who made the package.
#pragma once

#include <cstddef>
#include <cstdint>

// Sum of the n bytes at p, each unsigned, modulo 2^32.
uint32_t checksumn(const uint8_t* p, size_t n);

// Nonzero when the package starting at p is intact. `available` is how many
// bytes are readable at p; a package that claims more counts as damaged.
int verifyChecksum(const uint8_t* p, size_t available);
