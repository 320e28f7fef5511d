/*
 * Tests the plain byte-sum checksum on a built package: each single-byte change outside the length
 * field must be noticed, the stored length decides how much is summed, and the sum wraps at 32
 * bits.
 */
#include "pkglib/pkgchecksum.h"
#include "pkgtestkit/pkgwriter.h"

#include <gtest/gtest.h>

using namespace pkgtest;

namespace {

std::string package()
{
    PkgWriter w;
    w.option(2, "9.9").file("/a", std::string(1000, '\xff')).file("/b", "bbb");
    return w.build().bytes;
}

bool intact(const std::string& bytes)
{
    return verifyChecksum(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) != 0;
}

TEST(PkgChecksum, IntactPackagePassesAndEveryChangedByteOutsideTheSumFails)
{
    std::string p = package();
    ASSERT_TRUE(intact(p));
    for (size_t i = 0; i < p.size(); ++i) {
        std::string b = p;
        // Adding 1 moves the sum by 1, or by 255 where 0xff wraps to 0, so it can't stay equal.
        b[i] = static_cast<char>(b[i] + 1);
        if (i >= 8 && i < 12) {
            continue; // the length itself: covered below
        }
        EXPECT_FALSE(intact(b)) << "byte " << i;
    }
}

TEST(PkgChecksum, TrailingBytesDoNotCountAndShortBuffersAreDamaged)
{
    std::string p = package();
    // The sum ends at the stored length, so a package may sit at the start of a larger area.
    EXPECT_TRUE(intact(p + "rest of the partition"));
    EXPECT_FALSE(intact(p.substr(0, p.size() - 1)));
    std::string tiny = p.substr(0, 12);
    tiny[8] = tiny[9] = tiny[10] = 0;
    tiny[11] = 7; // filesize below 8
    EXPECT_FALSE(intact(tiny));
    EXPECT_EQ(verifyChecksum(nullptr, 0), 0);
}

TEST(PkgChecksum, SumWrapsModulo32Bits)
{
    std::string b(8, '\xff');
    EXPECT_EQ(checksumn(reinterpret_cast<const uint8_t*>(b.data()), b.size()), 8u * 255u);
    std::string big(16843010, '\xff'); // 255 * 16843010 > 2^32
    // 255 * 16843010 is 4294967550, which leaves 254 after the wrap.
    uint64_t expected = (uint64_t{255} * big.size()) & 0xffffffffu;
    EXPECT_EQ(checksumn(reinterpret_cast<const uint8_t*>(big.data()), big.size()), expected);
}

} // namespace
