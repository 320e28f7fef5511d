/*
 * Computes a 32-bit byte sum, wrapping on overflow, and checks a package's stored sum against it.
 */
#include "pkglib/pkgchecksum.h"

#include "pkglib/pkgio.h"

uint32_t checksumn(const uint8_t* p, size_t n)
{
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        sum += uint32_t(p[i]) + p[i + 1] + p[i + 2] + p[i + 3] + p[i + 4] + p[i + 5] + p[i + 6] + p[i + 7];
    }
    for (; i < n; ++i) {
        sum += p[i];
    }
    return sum;
}

int verifyChecksum(const uint8_t* p, size_t available)
{
    if (p == nullptr || available < 12) {
        return 0;
    }
    uint32_t stored = pkg_be32(p + 4);
    uint32_t filesize = pkg_be32(p + 8);
    if (filesize < 8 || filesize > available) {
        return 0;
    }
    // The stored sum in bytes 4 to 7 is left out: a filesize of 20 sums bytes 0-3 and 8-19.
    uint32_t sum = checksumn(p, 4) + checksumn(p + 8, filesize - 8);
    return sum == stored ? 1 : 0;
}
