#include "platform/jpeg/ForwardTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VYRA_HAS_AVX2_KERNEL 1
#endif

namespace vyra::jpeg {
namespace {

constexpr int kBlockSide = 8;
constexpr int kBlockSize = kBlockSide * kBlockSide;
constexpr float kCentre = 128.0F;
constexpr int kLargestCoefficient = 1023;

// The factored transform (Arai, Agui and Nakajima) leaves output k scaled by
// sqrt(2) * cos(k * pi / 16) (1 for k = 0) in either direction, and by 8 overall: this takes
// all of it off.
std::array<float, kBlockSize> MakeDescale() {
    std::array<double, kBlockSide> scale{};
    for (int k = 0; k < kBlockSide; ++k) {
        scale[k] = k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * M_PI / 16.0);
    }
    std::array<float, kBlockSize> descale{};
    for (int row = 0; row < kBlockSide; ++row) {
        for (int column = 0; column < kBlockSide; ++column) {
            descale[row * kBlockSide + column] =
                static_cast<float>(1.0 / (8.0 * scale[row] * scale[column]));
        }
    }
    return descale;
}

const std::array<float, kBlockSize> kDescale = MakeDescale();

// The multipliers of the factored transform, as the lane type V.
template <class V>
struct Multipliers {
    V half;     // cos(4 pi / 16)
    V rotate;   // cos(6 pi / 16)
    V evenOdd;  // cos(2 pi / 16) - cos(6 pi / 16)
    V oddOdd;   // cos(2 pi / 16) + cos(6 pi / 16)
};
constexpr float kHalf = 0.707106781F;
constexpr float kRotate = 0.382683433F;
constexpr float kEvenOdd = 0.541196100F;
constexpr float kOddOdd = 1.306562965F;

// One direction of the transform on eight values, each of the lane type V: a float, or eight
// floats side by side, one column (or row) of a block in each lane. The same operations in the
// same order for every V, so every kernel computes the same numbers.
template <class V>
[[gnu::always_inline]] inline void TransformEight(V (&d)[kBlockSide], const Multipliers<V>& m) {
    const V tmp0 = d[0] + d[7];
    const V tmp7 = d[0] - d[7];
    const V tmp1 = d[1] + d[6];
    const V tmp6 = d[1] - d[6];
    const V tmp2 = d[2] + d[5];
    const V tmp5 = d[2] - d[5];
    const V tmp3 = d[3] + d[4];
    const V tmp4 = d[3] - d[4];

    const V even0 = tmp0 + tmp3;
    const V even3 = tmp0 - tmp3;
    const V even1 = tmp1 + tmp2;
    const V even2 = tmp1 - tmp2;
    d[0] = even0 + even1;
    d[4] = even0 - even1;
    const V z1 = (even2 + even3) * m.half;
    d[2] = even3 + z1;
    d[6] = even3 - z1;

    const V odd0 = tmp4 + tmp5;
    const V odd1 = tmp5 + tmp6;
    const V odd2 = tmp6 + tmp7;
    const V z5 = (odd0 - odd2) * m.rotate;
    const V z2 = m.evenOdd * odd0 + z5;
    const V z4 = m.oddOdd * odd2 + z5;
    const V z3 = odd1 * m.half;
    const V z11 = tmp7 + z3;
    const V z13 = tmp7 - z3;
    d[5] = z13 + z2;
    d[3] = z13 - z2;
    d[1] = z11 + z4;
    d[7] = z11 - z4;
}

// To the nearest whole number (a half to even, the processor's rounding, as the vector
// kernel's conversions round) within what baseline coding takes.
std::int16_t Quantized(float value) {
    return static_cast<std::int16_t>(
        std::clamp<long>(std::lrint(value), -kLargestCoefficient, kLargestCoefficient));
}

// A block that reaches past the plane's edge, its missing samples repeating the last ones.
void PaddedBlock(const std::uint8_t* plane, int width, int height, int stride, int left, int top,
                 std::uint8_t (&block)[kBlockSize]) {
    for (int y = 0; y < kBlockSide; ++y) {
        const std::uint8_t* row =
            plane + static_cast<std::ptrdiff_t>(std::min(top + y, height - 1)) * stride;
        for (int x = 0; x < kBlockSide; ++x) {
            block[y * kBlockSide + x] = row[std::min(left + x, width - 1)];
        }
    }
}

// The blocks of a plane in order, rows of blocks from the top: where each one's samples are,
// and how far apart their rows. A block that reaches past the edge is copied out padded.
class BlockWalk {
public:
    BlockWalk(const std::uint8_t* plane, int width, int height, int stride)
        : m_plane(plane), m_width(width), m_height(height), m_stride(stride) {}

    bool Next(const std::uint8_t*& samples, int& stride) {
        if (m_top >= m_height) {
            return false;
        }
        if (m_left + kBlockSide <= m_width && m_top + kBlockSide <= m_height) {
            samples = m_plane + static_cast<std::ptrdiff_t>(m_top) * m_stride + m_left;
            stride = m_stride;
        } else {
            PaddedBlock(m_plane, m_width, m_height, m_stride, m_left, m_top, m_padded);
            samples = m_padded;
            stride = kBlockSide;
        }
        m_left += kBlockSide;
        if (m_left >= m_width) {
            m_left = 0;
            m_top += kBlockSide;
        }
        return true;
    }

private:
    const std::uint8_t* m_plane;
    int m_width;
    int m_height;
    int m_stride;
    int m_left = 0;
    int m_top = 0;
    std::uint8_t m_padded[kBlockSize];
};

void TransformBlockPortable(const std::uint8_t* samples, int stride, float* out) {
    const Multipliers<float> m{kHalf, kRotate, kEvenOdd, kOddOdd};
    float block[kBlockSide][kBlockSide];
    for (int y = 0; y < kBlockSide; ++y) {
        for (int x = 0; x < kBlockSide; ++x) {
            block[y][x] = static_cast<float>(samples[y * stride + x]) - kCentre;
        }
    }
    // Down each column first, then along each row, as the vector kernel does.
    for (int x = 0; x < kBlockSide; ++x) {
        float column[kBlockSide];
        for (int y = 0; y < kBlockSide; ++y) {
            column[y] = block[y][x];
        }
        TransformEight(column, m);
        for (int y = 0; y < kBlockSide; ++y) {
            block[y][x] = column[y];
        }
    }
    for (int y = 0; y < kBlockSide; ++y) {
        TransformEight(block[y], m);
        for (int x = 0; x < kBlockSide; ++x) {
            out[y * kBlockSide + x] = block[y][x] * kDescale[y * kBlockSide + x];
        }
    }
}

void QuantizePortable(const float* coefficients, std::size_t blocks, const Reciprocals& reciprocals,
                      std::int16_t* quantized) {
    for (std::size_t block = 0; block < blocks; ++block) {
        for (int i = 0; i < kBlockSize; ++i) {
            quantized[i] = Quantized(coefficients[i] * reciprocals[i]);
        }
        coefficients += kBlockSize;
        quantized += kBlockSize;
    }
}

#ifdef VYRA_HAS_AVX2_KERNEL

#define VYRA_AVX2 __attribute__((target("avx2")))

// Eight floats side by side: __m256 without the attributes that a template argument drops.
using Lanes = float __attribute__((vector_size(32)));

// Eight rows of eight floats become eight columns.
VYRA_AVX2 inline void Transpose(Lanes (&r)[kBlockSide]) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
    const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
    const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
    const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Two rows of eight whole numbers as sixteen 16-bit ones, in order, saturated.
VYRA_AVX2 inline void StorePair(__m256i first, __m256i second, std::int16_t* out) {
    const __m256i packed = _mm256_packs_epi32(first, second);  // interleaves the 128-bit halves
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
}

struct Avx2Constants {
    Multipliers<Lanes> multipliers;
    Lanes centre;
};

[[gnu::always_inline]] VYRA_AVX2 inline void TransformBlockAvx2(const std::uint8_t* samples,
                                                                int stride, float* out,
                                                                const Avx2Constants& constants) {
    Lanes r[kBlockSide];
#pragma GCC unroll 8
    for (int y = 0; y < kBlockSide; ++y) {
        const __m128i bytes =
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + y * stride));
        r[y] = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)), constants.centre);
    }
    TransformEight(r, constants.multipliers);  // down the columns, one in each lane
    Transpose(r);
    TransformEight(r, constants.multipliers);  // along the rows
    Transpose(r);
#pragma GCC unroll 8
    for (int y = 0; y < kBlockSide; ++y) {
        _mm256_storeu_ps(out + y * kBlockSide,
                         _mm256_mul_ps(r[y], _mm256_loadu_ps(&kDescale[y * kBlockSide])));
    }
}

VYRA_AVX2 void TransformPlaneAvx2(const std::uint8_t* plane, int width, int height, int stride,
                                  float* coefficients) {
    const Avx2Constants constants{{_mm256_set1_ps(kHalf), _mm256_set1_ps(kRotate),
                                   _mm256_set1_ps(kEvenOdd), _mm256_set1_ps(kOddOdd)},
                                  _mm256_set1_ps(kCentre)};
    BlockWalk blocks(plane, width, height, stride);
    const std::uint8_t* samples = nullptr;
    int rowStep = 0;
    for (; blocks.Next(samples, rowStep); coefficients += kBlockSize) {
        TransformBlockAvx2(samples, rowStep, coefficients, constants);
    }
}

VYRA_AVX2 void QuantizeAvx2(const float* coefficients, std::size_t blocks,
                            const Reciprocals& reciprocals, std::int16_t* quantized) {
    Lanes factors[kBlockSide];
    for (int row = 0; row < kBlockSide; ++row) {
        factors[row] = _mm256_loadu_ps(&reciprocals[row * kBlockSide]);
    }
    const __m256i highest = _mm256_set1_epi32(kLargestCoefficient);
    const __m256i lowest = _mm256_set1_epi32(-kLargestCoefficient);
    const auto quantizeRow = [&](const float* row, int index) VYRA_AVX2 {
        const __m256i rounded =
            _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(row), factors[index]));
        return _mm256_max_epi32(_mm256_min_epi32(rounded, highest), lowest);
    };
    for (std::size_t block = 0; block < blocks; ++block) {
#pragma GCC unroll 4
        for (int y = 0; y < kBlockSide; y += 2) {
            StorePair(quantizeRow(coefficients + y * kBlockSide, y),
                      quantizeRow(coefficients + (y + 1) * kBlockSide, y + 1),
                      quantized + y * kBlockSide);
        }
        coefficients += kBlockSize;
        quantized += kBlockSize;
    }
}

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();  // in case the first picture is encoded before main
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

bool UseAvx2(Kernel kernel) {
    return (kernel == Kernel::Best ? ChosenKernel() : kernel) == Kernel::Avx2 && HasAvx2();
}

#endif

}  // namespace

bool KernelAvailable(Kernel kernel) {
#ifdef VYRA_HAS_AVX2_KERNEL
    return kernel != Kernel::Avx2 || HasAvx2();
#else
    return kernel != Kernel::Avx2;
#endif
}

Kernel ChosenKernel() {
    static const Kernel chosen = [] {
        const char* asked = std::getenv("VYRA_JPEG_KERNEL");
        if (asked && std::string_view(asked) == "portable") {
            return Kernel::Portable;
        }
        return KernelAvailable(Kernel::Avx2) ? Kernel::Avx2 : Kernel::Portable;
    }();
    return chosen;
}

void TransformPlane(const std::uint8_t* plane, int width, int height, int stride,
                    float* coefficients, Kernel kernel) {
    if (width <= 0 || height <= 0) {
        return;
    }
#ifdef VYRA_HAS_AVX2_KERNEL
    if (UseAvx2(kernel)) {
        TransformPlaneAvx2(plane, width, height, stride, coefficients);
        return;
    }
#endif
    BlockWalk blocks(plane, width, height, stride);
    const std::uint8_t* samples = nullptr;
    int rowStep = 0;
    for (; blocks.Next(samples, rowStep); coefficients += kBlockSize) {
        TransformBlockPortable(samples, rowStep, coefficients);
    }
}

Reciprocals QuantizerReciprocals(const std::uint16_t* divisors) {
    Reciprocals reciprocals{};
    for (int i = 0; i < kBlockSize; ++i) {
        reciprocals[i] = static_cast<float>(1.0 / std::max<std::uint16_t>(divisors[i], 1));
    }
    return reciprocals;
}

void QuantizeBlocks(const float* coefficients, std::size_t blocks, const Reciprocals& reciprocals,
                    std::int16_t* quantized, Kernel kernel) {
#ifdef VYRA_HAS_AVX2_KERNEL
    if (UseAvx2(kernel)) {
        QuantizeAvx2(coefficients, blocks, reciprocals, quantized);
        return;
    }
#endif
    QuantizePortable(coefficients, blocks, reciprocals, quantized);
}

}  // namespace vyra::jpeg
