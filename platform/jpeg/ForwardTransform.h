#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vyra::jpeg {

// The 8 x 8 cosine transform of JPEG's baseline coding and its quantization, kept apart so that a
// picture encoded at several qualities is transformed once: only the quantization and the
// entropy coding differ between its encodings.

enum class Kernel {
    Best,      // the one this process chose: ChosenKernel
    Portable,  // plain C++, the same arithmetic in the same order, so the same results
    Avx2,      // eight columns at a time; where the processor lacks it, Portable runs instead
};

// Whether this machine runs the kernel itself rather than the portable one in its place.
bool KernelAvailable(Kernel kernel);
// What Best stands for: Avx2 where the processor has it, unless the environment asks
// VYRA_JPEG_KERNEL=portable (read once), so that a machine with AVX2 can check the portable
// kernel through the whole codec too.
Kernel ChosenKernel();

// Blocks of 8 x 8 that cover a plane of width x height samples.
constexpr int BlocksAcross(int samples) {
    return (samples + 7) / 8;
}

// Every block of a plane, rows of blocks from the top and blocks from the left, as 64
// coefficients each in row order (vertical frequency, then horizontal): the transform of the
// samples less 128. Samples past the width or the height repeat the last column or row, as JPEG
// encoders pad a partial block. Rows of samples are stride apart.
void TransformPlane(const std::uint8_t* plane, int width, int height, int stride,
                    float* coefficients, Kernel kernel = Kernel::Best);

// 1 / divisor for each of the 64 divisors of a quantization table, in row order: what the
// quantizer multiplies the coefficients by.
using Reciprocals = std::array<float, 64>;
Reciprocals QuantizerReciprocals(const std::uint16_t* divisors);

// Quantized coefficients for blocks of TransformPlane's output: rounded to the nearest (an
// exact half to even) and limited to the +-1023 that baseline coding takes.
void QuantizeBlocks(const float* coefficients, std::size_t blocks, const Reciprocals& reciprocals,
                    std::int16_t* quantized, Kernel kernel = Kernel::Best);

}  // namespace vyra::jpeg
