// The vector width of the filters' and the complex FFT's kernels. The processor decides at the
// first use (256 bits where an x86-64 processor has AVX2, 128 bits
// otherwise); tests choose each width in turn to check that both give the
// same results.
#pragma once

namespace dsp {

enum class VectorWidth { bits128, bits256 };

// False, and nothing changes, when the processor lacks the width.
bool select_vector_width(VectorWidth width);
VectorWidth vector_width();

namespace cfft {
// The complex FFT follows select_vector_width.
void select_256(bool wide);
// Whether it, and the real FFT's split steps, use 256-bit vectors.
bool uses_256();
} // namespace cfft

} // namespace dsp
