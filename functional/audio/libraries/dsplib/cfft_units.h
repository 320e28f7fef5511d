// Where the leaf pass of the complex FFT puts each 16-element unit.
//
// A transform of N >= 32 points is split recursively (size M at work
// position p over x[o + s*n]: the half at p with (o, 2s), the quarters at
// p+M/2 with (o+s, 4s) and p+3M/4 with (o-s, 4s)) down to 32 and 16 points.
// Every 16-element unit then holds the samples x[o + n*N/16] of one unit
// offset o, computed as two 8-point transforms of its even and odd samples:
//   merge     a 16-point transform (o >= 0);
//   merge_neg the same for o < 0, whose sequence starts one stride early, so
//             the roles of the two halves swap;
//   pair      the two 8-point quarters of a 32-point transform, left apart.
#pragma once

#include <cstdint>

namespace dsp::cfft {

enum UnitKind : uint8_t { kMerge = 0, kMergeNeg = 1, kPair = 2 };

constexpr int kMinLog2 = 5;  // the unit pass serves N = 32 ...
constexpr int kMaxLog2 = 13; // ... to 8192

struct UnitTable {
    uint16_t pos[1024] = {}; // work position of unit j, in complex elements
    uint8_t kind[1024] = {};
    int base[kMaxLog2 + 1] = {}; // first entry of each length

    constexpr UnitTable()
    {
        int at = 0;
        for (int l = kMinLog2; l <= kMaxLog2; ++l) {
            base[l] = at;
            place(at, 1 << (l - 4), 1 << l, 0, 1, 0);
            at += 1 << (l - 4);
        }
    }

private:
    constexpr void set(int base_at, int units, int o, int p, UnitKind k)
    {
        // A unit must start within one unit stride of the origin, or its
        // samples would not be x[j + m N/8] of a single j.
        if (o < -units || o >= units || (k == kPair && o < 0))
            throw "unit offset out of range";
        const int j = o < 0 ? o + units : o;
        pos[base_at + j] = uint16_t(p);
        kind[base_at + j] = uint8_t(k == kMerge && o < 0 ? kMergeNeg : k);
    }

    constexpr void place(int base_at, int units, int m, int o, int s, int p)
    {
        if (m == 32) {
            set(base_at, units, o, p, kMerge);
            set(base_at, units, o + s, p + 16, kPair);
        } else if (m == 16) {
            set(base_at, units, o, p, kMerge);
        } else {
            place(base_at, units, m / 2, o, 2 * s, p);
            place(base_at, units, m / 4, o + s, 4 * s, p + m / 2);
            place(base_at, units, m / 4, o - s, 4 * s, p + 3 * m / 4);
        }
    }
};

inline constexpr UnitTable kUnits;

} // namespace dsp::cfft
