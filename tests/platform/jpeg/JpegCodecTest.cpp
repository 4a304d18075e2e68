#include "platform/jpeg/JpegCodec.h"

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "platform/jpeg/ForwardTransform.h"

namespace vyra {
namespace {

// Left half pure red, right half pure blue, in blue-green-red order.
std::vector<std::uint8_t> HalfRedHalfBlue(int width, int height) {
    // The vector starts zeroed, so green is never set below. The cast comes first to do the
    // multiplication in size_t rather than int.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = &frame[(static_cast<std::size_t>(y) * width + x) * 3];
            // The division rounds down: a width of 321 gives 160 red columns, 0 to 159, and 161
            // blue ones. The test picks its expected colour with the same expression.
            pixel[0] = x < width / 2 ? 0 : 255;
            pixel[2] = x < width / 2 ? 255 : 0;
        }
    }
    return frame;
}

// An odd size takes another conversion path with padded planes; a misplaced plane would
// shift or recolour the halves.
TEST(JpegCodec, RoundTripKeepsSizeAndColoursAtEveryQualityStep) {
    // One codec serves both sizes and all qualities, so state left over from a previous picture
    // would show up as a failure.
    JpegCodec codec;
    for (const auto& [width, height] : {std::pair(320, 240), std::pair(321, 239)}) {
        const auto frame = HalfRedHalfBlue(width, height);
        // Reset for each picture size, because file sizes are comparable only between qualities of
        // the same picture.
        std::size_t previousSize = 0;
        for (int quality : {25, 50, 75, 100}) {
            std::vector<std::uint8_t> jpeg;
            ASSERT_TRUE(codec.EncodeBgr(frame.data(), width, height, quality, jpeg)) << quality;
            ASSERT_GT(jpeg.size(), 2u);
            // FF D8 is the marker that opens every JPEG stream.
            EXPECT_EQ(jpeg[0], 0xFF);
            EXPECT_EQ(jpeg[1], 0xD8);
            EXPECT_GE(jpeg.size(), previousSize) << "a higher quality never makes a smaller file";
            previousSize = jpeg.size();

            std::vector<std::uint8_t> decoded;
            int decodedWidth = 0;
            int decodedHeight = 0;
            ASSERT_TRUE(
                codec.DecodeToBgr(jpeg.data(), jpeg.size(), decoded, decodedWidth, decodedHeight));
            EXPECT_EQ(decodedWidth, width);
            EXPECT_EQ(decodedHeight, height);
            // Two points lie well away from the colour edge, where compression blends the halves.
            // The two corners catch a lost or shifted first or last row and column, for example
            // (320, 238) in the odd picture.
            for (const auto& [x, y] : {std::pair(40, 120), std::pair(width - 40, 120),
                                       std::pair(0, 0), std::pair(width - 1, height - 1)}) {
                const std::uint8_t* pixel = &decoded[(static_cast<std::size_t>(y) * width + x) * 3];
                const bool red = x < width / 2;
                // The first check takes the channel that must be dark, the second the one that
                // must be bright; swapped channels fail both.
                EXPECT_LT(pixel[red ? 0 : 2], 40)
                    << width << "x" << height << " at " << x << "," << y << ", quality " << quality;
                EXPECT_GT(pixel[red ? 2 : 0], 215)
                    << width << "x" << height << " at " << x << "," << y << ", quality " << quality;
            }
        }
    }
}

// The planes a picture is encoded from hold full-range YCbCr, as a JPEG picture declares: a
// video-range conversion would grey out black and white, a swapped order would swap red and blue.
// An odd size's planes are padded, and the padding holds the edge's colour too.
TEST(JpegCodec, ColoursConvertToFullRangePlanes) {
    struct Case {
        const char* name;
        std::uint8_t blue, green, red;
        int y, cb, cr;
    };
    // Worked for red: Y is 0.299 * 255, about 76; Cb is 128 - 0.1687 * 255, about 85; Cr would be
    // 255.5 and is capped at 255.
    const Case cases[] = {
        {"black", 0, 0, 0, 0, 128, 128},   {"white", 255, 255, 255, 255, 128, 128},
        {"red", 0, 0, 255, 76, 85, 255},   {"green", 0, 255, 0, 150, 44, 21},
        {"blue", 255, 0, 0, 29, 255, 107},
    };
    JpegCodec codec;
    for (const auto& [width, height] : {std::pair(8, 6), std::pair(7, 5)}) {
        // Luma padded to even sides, chroma at half of that.
        const std::size_t luma =
            static_cast<std::size_t>(width + width % 2) * (height + height % 2);
        const std::size_t chroma = luma / 4;
        ASSERT_EQ(JpegCodec::Yuv420Bytes(width, height), luma + 2 * chroma);
        for (const Case& colour : cases) {
            std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 3);
            for (std::size_t pixel = 0; pixel < frame.size() / 3; ++pixel) {
                frame[pixel * 3] = colour.blue;
                frame[pixel * 3 + 1] = colour.green;
                frame[pixel * 3 + 2] = colour.red;
            }
            // The filler is 85, while black expects just 0 and 128, so a sample the conversion
            // leaves unwritten, padding included, is caught.
            std::vector<std::uint8_t> planes(luma + 2 * chroma, 0x55);
            ASSERT_TRUE(codec.BgrToYuv420(frame.data(), width, height, planes.data()));
            for (std::size_t sample = 0; sample < planes.size(); ++sample) {
                // The planes follow one another without gaps: for 48 luma samples, Cb covers 48 to
                // 59 and Cr 60 to 71.
                const int expected = sample < luma            ? colour.y
                                     : sample < luma + chroma ? colour.cb
                                                              : colour.cr;
                ASSERT_NEAR(planes[sample], expected, 2)
                    << colour.name << " " << width << "x" << height << ", sample " << sample;
            }
        }
    }
    std::vector<std::uint8_t> planes(JpegCodec::Yuv420Bytes(320, 240));
    std::vector<std::uint8_t> jpeg(JpegCodec::MaxEncodedBytes(320, 240));
    EXPECT_GT(codec.EncodeYuv420Into(planes.data(), 320, 240, 50, jpeg.data(), jpeg.size()), 0u);
    // The buffer itself is large enough; just the stated capacity of 100 is too small, so the
    // refusal must come from that number.
    EXPECT_EQ(codec.EncodeYuv420Into(planes.data(), 320, 240, 50, jpeg.data(), 100), 0u)
        << "a buffer below the worst case is refused";
}

// Shading that differs across and down, with fine texture: a transform that mixed up the two
// directions, a wrong scale or a wrong table would show in the decoded picture or its size.
std::vector<std::uint8_t> TexturedScene(int width, int height) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = &frame[(static_cast<std::size_t>(y) * width + x) * 3];
            const double texture = 30.0 * std::sin(x * 0.7) * std::cos(y * 0.3);
            pixel[0] = static_cast<std::uint8_t>(std::clamp(x * 0.7 + texture, 0.0, 255.0));
            pixel[1] = static_cast<std::uint8_t>(std::clamp(y * 0.9 - texture, 0.0, 255.0));
            pixel[2] = static_cast<std::uint8_t>(std::clamp(128.0 + texture * 2, 0.0, 255.0));
        }
    }
    return frame;
}

double MeanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    }
    return sum / static_cast<double>(a.size());
}

// Noise is the worst case of the entropy coding; the halves of pure colours the sharpest edge.
std::vector<std::uint8_t> NoiseScene(int width, int height) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t state = 12345;
    for (std::uint8_t& sample : frame) {
        state = state * 1664525U + 1013904223U;
        sample = static_cast<std::uint8_t>(state >> 24);
    }
    return frame;
}

struct TurboDestroy {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboHandle = std::unique_ptr<void, TurboDestroy>;

// libjpeg-turbo's own compression of the planes at the quality with its FLAGS.
std::vector<std::uint8_t> TurboEncoded(const std::vector<std::uint8_t>& planes, int width,
                                       int height, int quality, int flags) {
    const TurboHandle compressor(tjInitCompress());
    std::vector<std::uint8_t> jpeg(JpegCodec::MaxEncodedBytes(width, height));
    unsigned char* out = jpeg.data();
    unsigned long size = jpeg.size();
    EXPECT_EQ(tjCompressFromYUV(compressor.get(), planes.data(), width, 1, height, TJSAMP_420, &out,
                                &size, quality, flags | TJFLAG_NOREALLOC),
              0);
    jpeg.resize(size);
    return jpeg;
}

const char* KernelName(jpeg::Kernel kernel) {
    return kernel == jpeg::Kernel::Avx2 ? "AVX2 kernel" : "portable kernel";
}

// The kernel this run encodes with is the one asked for: ctest runs these tests once as the
// machine chooses and once with VYRA_JPEG_KERNEL=portable, so that a machine with AVX2 checks
// the portable kernel through the codec as well.
jpeg::Kernel KernelOfThisRun() {
    const char* asked = std::getenv("VYRA_JPEG_KERNEL");
    const jpeg::Kernel expected =
        (asked && std::string(asked) == "portable") || !jpeg::KernelAvailable(jpeg::Kernel::Avx2)
            ? jpeg::Kernel::Portable
            : jpeg::Kernel::Avx2;
    EXPECT_EQ(jpeg::ChosenKernel(), expected);
    return jpeg::ChosenKernel();
}

// Against libjpeg-turbo's own encoder (its accurate transform) at the same quality, for the
// kernel of this run: a picture at most 5 % larger or smaller, and decoded at most 0.1 further
// from the scene on average per sample. A transform that mixed up the two directions, a wrong
// scale, table or rounding would show in one or the other. One transform serves every quality:
// each encoding of a prepared picture is the picture encoded alone.
TEST(JpegCodec, EncodesAsFaithfullyAndAsSmallAsLibjpegTurbo) {
    const jpeg::Kernel kernel = KernelOfThisRun();
    struct Scene {
        const char* name;
        std::vector<std::uint8_t> (*make)(int, int);
    };
    const Scene scenes[] = {
        {"textured", TexturedScene}, {"noise", NoiseScene}, {"red and blue", HalfRedHalfBlue}};
    for (const Scene& scene : scenes) {
        for (const auto& [width, height] : {std::pair(320, 240), std::pair(321, 239)}) {
            const auto frame = scene.make(width, height);
            JpegCodec codec;
            std::vector<std::uint8_t> planes(JpegCodec::Yuv420Bytes(width, height));
            ASSERT_TRUE(codec.BgrToYuv420(frame.data(), width, height, planes.data()));
            std::vector<std::vector<std::uint8_t>> alone;
            for (int quality : {25, 50, 75, 100}) {
                SCOPED_TRACE(std::string(KernelName(kernel)) + ", " + scene.name + " " +
                             std::to_string(width) + "x" + std::to_string(height) + " at quality " +
                             std::to_string(quality));
                std::vector<std::uint8_t> ours(JpegCodec::MaxEncodedBytes(width, height));
                ours.resize(codec.EncodeYuv420Into(planes.data(), width, height, quality,
                                                   ours.data(), ours.size()));
                ASSERT_FALSE(ours.empty());
                const auto theirs = TurboEncoded(planes, width, height, quality, 0);
                EXPECT_NEAR(static_cast<double>(ours.size()), static_cast<double>(theirs.size()),
                            0.05 * static_cast<double>(theirs.size()));
                std::vector<std::uint8_t> decodedOurs;
                std::vector<std::uint8_t> decodedTheirs;
                int w = 0;
                int h = 0;
                ASSERT_TRUE(codec.DecodeToBgr(ours.data(), ours.size(), decodedOurs, w, h));
                ASSERT_TRUE(codec.DecodeToBgr(theirs.data(), theirs.size(), decodedTheirs, w, h));
                EXPECT_LE(MeanDifference(decodedOurs, frame),
                          MeanDifference(decodedTheirs, frame) + 0.1);
                alone.push_back(ours);
            }

            ASSERT_TRUE(codec.PrepareYuv420(planes.data(), width, height));
            std::size_t step = 0;
            for (int quality : {25, 50, 75, 100}) {
                std::vector<std::uint8_t> prepared(JpegCodec::MaxEncodedBytes(width, height));
                prepared.resize(
                    codec.EncodePreparedInto(quality, prepared.data(), prepared.size()));
                EXPECT_EQ(prepared, alone[step++]) << scene.name << ", quality " << quality;
            }
        }
    }
}

// A picture the transform's coefficient arrays cannot be made for is still encoded at every
// step, by libjpeg-turbo's own compression of the same planes: exactly its bytes. Without the
// cap the transform encodes, whose bytes are not those: the fallback is not what always runs.
TEST(JpegCodec, FallsBackToLibjpegTurboWhenTheTransformCannotEncode) {
    const int width = 320;
    const int height = 240;
    const auto frame = TexturedScene(width, height);
    JpegCodec capped(1);
    std::vector<std::uint8_t> planes(JpegCodec::Yuv420Bytes(width, height));
    ASSERT_TRUE(capped.BgrToYuv420(frame.data(), width, height, planes.data()));
    ASSERT_TRUE(capped.PrepareYuv420(planes.data(), width, height));
    for (int quality : {25, 50, 75, 100}) {
        std::vector<std::uint8_t> jpeg(JpegCodec::MaxEncodedBytes(width, height));
        jpeg.resize(capped.EncodePreparedInto(quality, jpeg.data(), jpeg.size()));
        EXPECT_EQ(jpeg, TurboEncoded(planes, width, height, quality, TJFLAG_FASTDCT))
            << "quality " << quality;
    }
    JpegCodec uncapped;
    std::vector<std::uint8_t> jpeg(JpegCodec::MaxEncodedBytes(width, height));
    jpeg.resize(
        uncapped.EncodeYuv420Into(planes.data(), width, height, 75, jpeg.data(), jpeg.size()));
    ASSERT_FALSE(jpeg.empty());
    EXPECT_NE(jpeg, TurboEncoded(planes, width, height, 75, TJFLAG_FASTDCT));
}

TEST(JpegCodec, RefusesWhatIsNotAPicture) {
    JpegCodec codec;
    std::vector<std::uint8_t> out;
    int width = 0;
    int height = 0;
    // Begins like a real JPEG, so a check of the first two bytes alone would let it through.
    const std::uint8_t garbage[] = {0xFF, 0xD8, 0x00, 0x11, 0x22};
    EXPECT_FALSE(codec.DecodeToBgr(garbage, sizeof garbage, out, width, height));
    EXPECT_FALSE(codec.EncodeBgr(nullptr, 320, 240, 50, out));
    // The array is far smaller than a picture, so this relies on the zero width being refused
    // before any pixel is read.
    EXPECT_FALSE(codec.EncodeBgr(garbage, 0, 240, 50, out));
}

}  // namespace
}  // namespace vyra
