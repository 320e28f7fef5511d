// Loads, stores and broadcasts for a float vector type of any width. The
// kernels built for more than one instruction set use these; everything here
// has internal linkage, so no copy built for one instruction set can stand in
// for another.
#pragma once

#include <cstring>

namespace dsp::kernels {
namespace {

template <class V>
inline V ldv(const float* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
inline void stv(float* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

template <class V>
constexpr int lanes = int(sizeof(V) / sizeof(float));

// Lane 0 copied to every lane: adding f to a zero vector would cost an
// addition, since 0 + f is not f for a negative zero.
template <class V>
inline V splatv(float f)
{
    typedef int Mask __attribute__((vector_size(sizeof(V))));
    const V first = {f};
    return __builtin_shuffle(first, Mask{});
}

} // namespace
} // namespace dsp::kernels
