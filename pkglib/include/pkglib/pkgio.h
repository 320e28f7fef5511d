// Whole-buffer descriptor I/O and big-endian fields, shared by the package
// library and its tools.
#pragma once

#include <cstddef>
#include <cstdint>

// True when all `length` bytes were read (retrying short reads and EINTR).
bool pkg_read_all(int fd, void* dest, size_t length);
// True when all `length` bytes were written.
bool pkg_write_all(int fd, const void* data, size_t length);

inline uint32_t pkg_be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline uint16_t pkg_be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
