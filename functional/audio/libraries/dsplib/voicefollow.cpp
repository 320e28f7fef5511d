#include "dsplib/voicefollow.h"

#include <cmath>

#include "dsp_require.h"
#include "dsplib/cfft.h"
#include "dsplib/fir.h"
#include "rfft_split.h"
#include "simd4.h"
#include "vector_width.h"

namespace {

// Where the processor has AVX2 and the library uses it, the split steps
// start at 256 bits; the 128-bit steps and the one-value form finish.
int split_forward(int n, const float* G, const float* A, const float* B, float* X)
{
    int k = 0;
#if defined(__x86_64__)
    if (dsp::cfft::uses_256())
        k = dsp::split::forward_256(n, G, A, B, X);
#endif
    return dsp::split::forward<dsp::v4sf>(n, G, A, B, X, k);
}

int split_inverse(int n, const float* X, const float* A, const float* B, float* G)
{
    int k = 0;
#if defined(__x86_64__)
    if (dsp::cfft::uses_256())
        k = dsp::split::inverse_256(n, X, A, B, G);
#endif
    return dsp::split::inverse<dsp::v4sf>(n, X, A, B, G, k);
}

struct BitReverse {
    unsigned char table[64];
    constexpr BitReverse() : table{}
    {
        for (int i = 0; i < 64; ++i) {
            int r = 0;
            for (int b = 0; b < 6; ++b)
                r |= ((i >> b) & 1) << (5 - b);
            table[i] = static_cast<unsigned char>(r);
        }
    }
};

constexpr BitReverse kBitReverse;

// A real transform of N samples is a complex one of N/2; an odd N would drop
// the last sample and N below 2 leaves nothing to transform.
#define CHECK_REAL_LENGTH(N) DSP_REQUIRE(N >= 2 && N % 2 == 0, "N >= 2 && N % 2 == 0")

} // namespace

extern "C" {

const unsigned char BitReverseTable[64] = {
#define R(i) kBitReverse.table[i]
    R(0),  R(1),  R(2),  R(3),  R(4),  R(5),  R(6),  R(7),  R(8),  R(9),  R(10), R(11), R(12), R(13), R(14), R(15),
    R(16), R(17), R(18), R(19), R(20), R(21), R(22), R(23), R(24), R(25), R(26), R(27), R(28), R(29), R(30), R(31),
    R(32), R(33), R(34), R(35), R(36), R(37), R(38), R(39), R(40), R(41), R(42), R(43), R(44), R(45), R(46), R(47),
    R(48), R(49), R(50), R(51), R(52), R(53), R(54), R(55), R(56), R(57), R(58), R(59), R(60), R(61), R(62), R(63),
#undef R
};

void voicefollow_fft(int N, const float* x, const float* w, float* y, int n_min)
{
    sp_fftSPxSP(N, x, w, y, BitReverseTable, n_min, 0, N);
}

void voicefollow_ifft(int N, const float* x, const float* w, float* y, int n_min)
{
    sp_ifftSPxSP(N, x, w, y, BitReverseTable, n_min, 0, N);
}

void splitFft(int n, float* G, const float* A, const float* B, float* X)
{
    G[2 * n] = G[0];
    G[2 * n + 1] = G[1];
    const int whole = split_forward(n, G, A, B, X);
    for (int k = whole; k < n; ++k) {
        const float gr = G[2 * k], gi = G[2 * k + 1];
        const float cr = G[2 * (n - k)], ci = G[2 * (n - k) + 1];
        const float ar = A[2 * k], ai = A[2 * k + 1], br = B[2 * k], bi = B[2 * k + 1];
        X[2 * k] = gr * ar - gi * ai + cr * br + ci * bi;
        X[2 * k + 1] = gr * ai + gi * ar + cr * bi - ci * br;
    }
    X[2 * n] = G[0] - G[1];
    X[2 * n + 1] = 0.0f;
}

void splitIfft(int n, const float* X, const float* A, const float* B, float* G)
{
    const int whole = split_inverse(n, X, A, B, G);
    for (int k = whole; k < n; ++k) {
        const float xr = X[2 * k], xi = X[2 * k + 1];
        const float cr = X[2 * (n - k)], ci = X[2 * (n - k) + 1];
        const float ar = A[2 * k], ai = A[2 * k + 1], br = B[2 * k], bi = B[2 * k + 1];
        G[2 * k] = xr * ar + xi * ai + cr * br - ci * bi;
        G[2 * k + 1] = xi * ar - xr * ai - cr * bi - ci * br;
    }
}

void voicefollow_realFft(int N, const float* x, const float* w, float* y, int n_min, const float* A, const float* B,
                         float* tmp)
{
    CHECK_REAL_LENGTH(N);
    sp_fftSPxSP(N / 2, x, w, tmp, BitReverseTable, n_min, 0, N / 2);
    splitFft(N / 2, tmp, A, B, y);
}

void voicefollow_realIfft(int N, float* X, const float* w, float* y, int n_min, const float* A, const float* B)
{
    CHECK_REAL_LENGTH(N);
    splitIfft(N / 2, X, A, B, y);
    sp_ifftSPxSP(N / 2, y, w, X, BitReverseTable, n_min, 0, N / 2);
}

void voicefollow_generateAbTables(float* A, float* B, int n)
{
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * M_PI * i / (2.0 * n);
        const double s = std::sin(t), c = std::cos(t);
        A[2 * i] = float(0.5 * (1.0 - s));
        A[2 * i + 1] = float(-0.5 * c);
        B[2 * i] = float(0.5 * (1.0 + s));
        B[2 * i + 1] = float(0.5 * c);
    }
}

void voicefollow_generateTwiddleFactors(float* w, int N)
{
    const int q = N >> 2;
    int at = 0;
    for (int b = 1; b <= q; b *= 4) {
        for (int k = 0; k < q; k += b) {
            for (int m = 1; m <= 3; ++m) {
                const double a = double(k) * (2.0 * m * M_PI) / N;
                w[at++] = float(std::cos(a));
                w[at++] = float(std::sin(a));
            }
        }
    }
}

void voicefollow_firFilter(const float* x, const float* h, float* r, int nh, int nr)
{
    sp_fir_gen(x, h, r, nh, nr);
}
}
