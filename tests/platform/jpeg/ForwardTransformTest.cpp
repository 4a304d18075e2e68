/*
 * Tests the forward cosine transform and the quantization of 8x8 blocks with each kernel the
 * machine can run. TransformPlane is measured against a slow double-precision transform written
 * from the formula, and its edge handling against a plane padded by hand. QuantizeBlocks is
 * checked with a table of rounding and limit cases. Where both kernels run, their results must
 * also be exactly equal; elsewhere those comparisons are skipped after the other checks have run.
 */
#include "platform/jpeg/ForwardTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vyra::jpeg {
namespace {

// The kernels this machine runs for real: Avx2 asked where the processor lacks it is the
// portable kernel again, and comparing that with itself would prove nothing.
std::vector<Kernel> Kernels() {
    std::vector<Kernel> kernels = {Kernel::Portable};
    if (KernelAvailable(Kernel::Avx2)) {
        kernels.push_back(Kernel::Avx2);
    }
    return kernels;
}

const char* NameOf(Kernel kernel) {
    return kernel == Kernel::Avx2 ? "AVX2" : kernel == Kernel::Portable ? "portable" : "best";
}

// The 2-D cosine transform of one block of samples less 128, straight from its definition: row
// index the vertical frequency, column the horizontal.
std::vector<double> DefinitionOf(const std::uint8_t* samples, int stride) {
    std::vector<double> coefficients(64);
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    // Subtracting 128 centres the samples, so 0 to 255 becomes -128 to 127.
                    sum += (samples[y * stride + x] - 128.0) *
                           std::cos((2 * x + 1) * u * M_PI / 16) *
                           std::cos((2 * y + 1) * v * M_PI / 16);
                }
            }
            // Frequency zero is scaled by the square root of one half in each direction. A flat
            // block of 255 sums to 64 * 127 = 8128, and 0.25 * 0.5 * 8128 gives 1016 as its first
            // coefficient; a flat block of 0 gives -1024.
            const double cu = u == 0 ? std::sqrt(0.5) : 1.0;
            const double cv = v == 0 ? std::sqrt(0.5) : 1.0;
            coefficients[v * 8 + u] = 0.25 * cu * cv * sum;
        }
    }
    return coefficients;
}

// A plane with what pictures have and what breaks transforms: flat black and white, the
// extremes side by side, a slope across but not down (a transposed transform shows), noise.
std::vector<std::uint8_t> TestPlane(int width, int height) {
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(width) * height);
    // The fixed seed makes the plane the same on each run.
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Counts blocks row by row, with a partial block at the right edge counted as one. At
            // width 40 there are five in a row, so each column of blocks keeps one pattern all the
            // way down.
            const int block = (y / 8) * ((width + 7) / 8) + x / 8;
            std::uint8_t& sample = plane[static_cast<std::size_t>(y) * width + x];
            switch (block % 5) {
                case 0:
                    sample = 0;
                    break;
                case 1:
                    sample = 255;
                    break;
                case 2:
                    sample = (x + y) % 2 == 0 ? 0 : 255;
                    break;
                case 3:
                    // The slope spans the whole width, not one block: at width 40 the fourth block
                    // runs from 156 at x = 24 to 202 at x = 31. The division needs a width above
                    // 1.
                    sample = static_cast<std::uint8_t>(x * 255 / (width - 1));
                    break;
                default:
                    sample = static_cast<std::uint8_t>(random() % 256);
                    break;
            }
        }
    }
    return plane;
}

TEST(ForwardTransform, EveryKernelComputesTheDefinitionAndTheSameNumbers) {
    const int width = 40;
    const int height = 24;
    const std::vector<std::uint8_t> plane = TestPlane(width, height);
    // 40 by 24 samples make five blocks across and three down, with no partial ones, so
    // DefinitionOf never reads past the plane.
    const std::size_t blocks = 5 * 3;
    std::vector<std::vector<float>> results;
    for (const Kernel kernel : Kernels()) {
        SCOPED_TRACE(NameOf(kernel));
        std::vector<float> coefficients(blocks * 64);
        TransformPlane(plane.data(), width, height, width, coefficients.data(), kernel);
        for (std::size_t block = 0; block < blocks; ++block) {
            // Coefficients lie block after block, in rows of five: block 7 starts at left 16, top
            // 8.
            const int left = static_cast<int>(block % 5) * 8;
            const int top = static_cast<int>(block / 5) * 8;
            const std::vector<double> expected =
                DefinitionOf(&plane[static_cast<std::size_t>(top) * width + left], width);
            for (int i = 0; i < 64; ++i) {
                // The tolerance allows for float arithmetic against double; the comparison between
                // the kernels further down has none.
                ASSERT_NEAR(coefficients[block * 64 + i], expected[i], 0.01)
                    << "block " << block << ", coefficient " << i;
            }
        }
        results.push_back(coefficients);
    }
    if (results.size() < 2) {
        GTEST_SKIP() << "no AVX2 here: only the portable kernel was checked";
    }
    EXPECT_EQ(results[0], results[1]) << "the vector kernel and the portable one differ";
}

// A plane whose sides are no multiple of 8 is transformed as if its last column and row went on.
TEST(ForwardTransform, ABlockPastTheEdgeRepeatsTheLastSamples) {
    const int width = 11;
    const int height = 5;
    const std::vector<std::uint8_t> plane = TestPlane(width, height);
    // 16 by 8 is 11 by 5 rounded up to whole blocks.
    std::vector<std::uint8_t> padded(16 * 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Clamping the position repeats the edge: x = 15 reads column 10, and y = 7 reads row
            // 4.
            padded[y * 16 + x] = plane[std::min(y, height - 1) * width + std::min(x, width - 1)];
        }
    }
    for (const Kernel kernel : Kernels()) {
        SCOPED_TRACE(NameOf(kernel));
        std::vector<float> edge(2 * 64);
        std::vector<float> whole(2 * 64);
        TransformPlane(plane.data(), width, height, width, edge.data(), kernel);
        TransformPlane(padded.data(), 16, 8, 16, whole.data(), kernel);
        // Exact equality is fair here, because the same kernel handles the same samples in both
        // calls.
        EXPECT_EQ(edge, whole);
    }
}

TEST(ForwardTransform, QuantizationRoundsToTheNearestAndStaysInBaselineRange) {
    // Divisors of 1 leave a coefficient's size unchanged, so index 0 shows the limits and the ties
    // alone.
    std::vector<std::uint16_t> divisors(64, 1);
    divisors[1] = 10;
    divisors[2] = 3;
    divisors[63] = 255;
    const Reciprocals reciprocals = QuantizerReciprocals(divisors.data());
    struct Case {
        int index;
        float coefficient;
        std::int16_t quantized;
    };
    // With divisor 10, 14 is 1.4 and gives 1, while 16 is 1.6 and gives 2. With divisor 3, 4.6 is
    // about 1.53 and gives 2, 4.4 about 1.47 and gives 1. With 255, the step from 0 to 1 falls
    // between 127 and 128. Results are held within -1023 to 1023, so 1024 becomes 1023.
    const Case cases[] = {
        {0, 100, 100}, {0, -100, -100}, {0, 1024, 1023}, {0, -1024, -1023}, {1, 14, 1},
        {1, 16, 2},    {1, -16, -2},    {1, 4, 0},       {2, 4.6F, 2},      {2, 4.4F, 1},
        {63, 127, 0},  {63, 128, 1},    {0, 3.5, 4},     {0, 2.5, 2},  // an exact half to even
    };
    for (const Kernel kernel : Kernels()) {
        SCOPED_TRACE(NameOf(kernel));
        for (const Case& c : cases) {
            std::vector<float> block(64, 0);
            block[c.index] = c.coefficient;
            // Filled with 77, a value no case expects, so an output the kernel fails to write is
            // noticed.
            std::vector<std::int16_t> out(64, 77);
            QuantizeBlocks(block.data(), 1, reciprocals, out.data(), kernel);
            EXPECT_EQ(out[c.index], c.quantized)
                << "coefficient " << c.index << " of " << c.coefficient;
            // The neighbour's coefficient was 0 and must stay 0; the remainder wraps index 63
            // round to 0.
            EXPECT_EQ(out[(c.index + 1) % 64], 0);
        }
    }
    // Both kernels agree across the whole range, in steps finer than any divisor's.
    std::vector<float> all(64 * 1000);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Runs from -1100 to about 1120.8, past the limit of 1023 on both sides. Consecutive
        // values fall on consecutive indices, so all the divisors take part.
        all[i] = -1100.0F + 0.0347F * static_cast<float>(i);
    }
    const std::size_t blocks = all.size() / 64;
    std::vector<std::int16_t> vector(all.size());
    std::vector<std::int16_t> portable(all.size());
    // The skip comes after the table of cases, which has by then been checked with the portable
    // kernel.
    if (!KernelAvailable(Kernel::Avx2)) {
        GTEST_SKIP() << "no AVX2 here: only the portable kernel was checked";
    }
    QuantizeBlocks(all.data(), blocks, reciprocals, vector.data(), Kernel::Avx2);
    QuantizeBlocks(all.data(), blocks, reciprocals, portable.data(), Kernel::Portable);
    EXPECT_EQ(vector, portable);
}

}  // namespace
}  // namespace vyra::jpeg
