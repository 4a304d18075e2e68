#include "platform/jpeg/JpegCodec.h"

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace vyra {
namespace {

// Left half pure red, right half pure blue, in blue-green-red order.
std::vector<std::uint8_t> HalfRedHalfBlue(int width, int height) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = &frame[(static_cast<std::size_t>(y) * width + x) * 3];
            pixel[0] = x < width / 2 ? 0 : 255;
            pixel[2] = x < width / 2 ? 255 : 0;
        }
    }
    return frame;
}

// An odd size takes another conversion path with padded planes; a misplaced plane would
// shift or recolour the halves.
TEST(JpegCodec, RoundTripKeepsSizeAndColoursAtEveryQualityStep) {
    JpegCodec codec;
    for (const auto& [width, height] : {std::pair(320, 240), std::pair(321, 239)}) {
        const auto frame = HalfRedHalfBlue(width, height);
        std::size_t previousSize = 0;
        for (int quality : {25, 50, 75, 100}) {
            std::vector<std::uint8_t> jpeg;
            ASSERT_TRUE(codec.EncodeBgr(frame.data(), width, height, quality, jpeg)) << quality;
            ASSERT_GT(jpeg.size(), 2u);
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
            for (const auto& [x, y] : {std::pair(40, 120), std::pair(width - 40, 120),
                                       std::pair(0, 0), std::pair(width - 1, height - 1)}) {
                const std::uint8_t* pixel = &decoded[(static_cast<std::size_t>(y) * width + x) * 3];
                const bool red = x < width / 2;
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
            std::vector<std::uint8_t> planes(luma + 2 * chroma, 0x55);
            ASSERT_TRUE(codec.BgrToYuv420(frame.data(), width, height, planes.data()));
            for (std::size_t sample = 0; sample < planes.size(); ++sample) {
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

// The pictures are as faithful and as small as libjpeg-turbo's own encoder makes them at the
// same quality, and one transform serves every quality: each encoding of a prepared picture is
// the picture encoded alone.
TEST(JpegCodec, EncodesLikeLibjpegTurboAndAPreparedPictureServesEveryQuality) {
    for (const auto& [width, height] : {std::pair(320, 240), std::pair(321, 239)}) {
        const auto frame = TexturedScene(width, height);
        JpegCodec codec;
        std::vector<std::uint8_t> planes(JpegCodec::Yuv420Bytes(width, height));
        ASSERT_TRUE(codec.BgrToYuv420(frame.data(), width, height, planes.data()));
        const tjhandle reference = tjInitCompress();
        std::vector<std::vector<std::uint8_t>> alone;
        for (int quality : {25, 50, 75, 100}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " at quality " +
                         std::to_string(quality));
            std::vector<std::uint8_t> ours(JpegCodec::MaxEncodedBytes(width, height));
            ours.resize(codec.EncodeYuv420Into(planes.data(), width, height, quality, ours.data(),
                                               ours.size()));
            ASSERT_FALSE(ours.empty());
            std::vector<std::uint8_t> theirs(JpegCodec::MaxEncodedBytes(width, height));
            unsigned char* out = theirs.data();
            unsigned long size = theirs.size();
            ASSERT_EQ(tjCompressFromYUV(reference, planes.data(), width, 1, height, TJSAMP_420,
                                        &out, &size, quality, TJFLAG_NOREALLOC),
                      0);
            theirs.resize(size);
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
        tjDestroy(reference);

        ASSERT_TRUE(codec.PrepareYuv420(planes.data(), width, height));
        std::size_t step = 0;
        for (int quality : {25, 50, 75, 100}) {
            std::vector<std::uint8_t> prepared(JpegCodec::MaxEncodedBytes(width, height));
            prepared.resize(codec.EncodePreparedInto(quality, prepared.data(), prepared.size()));
            EXPECT_EQ(prepared, alone[step++]) << "quality " << quality;
        }
    }
}

TEST(JpegCodec, RefusesWhatIsNotAPicture) {
    JpegCodec codec;
    std::vector<std::uint8_t> out;
    int width = 0;
    int height = 0;
    const std::uint8_t garbage[] = {0xFF, 0xD8, 0x00, 0x11, 0x22};
    EXPECT_FALSE(codec.DecodeToBgr(garbage, sizeof garbage, out, width, height));
    EXPECT_FALSE(codec.EncodeBgr(nullptr, 320, 240, 50, out));
    EXPECT_FALSE(codec.EncodeBgr(garbage, 0, 240, 50, out));
}

}  // namespace
}  // namespace vyra
