#include "platform/jpeg/JpegCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace vyra {
namespace {

// A 320 x 240 frame: left half pure red, right half pure blue, in blue-green-red order.
std::vector<std::uint8_t> HalfRedHalfBlue() {
    std::vector<std::uint8_t> frame(320 * 240 * 3);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            std::uint8_t* pixel = &frame[(y * 320 + x) * 3];
            pixel[0] = x < 160 ? 0 : 255;
            pixel[2] = x < 160 ? 255 : 0;
        }
    }
    return frame;
}

TEST(JpegCodec, RoundTripKeepsSizeAndColoursAtEveryQualityStep) {
    JpegCodec codec;
    const auto frame = HalfRedHalfBlue();
    std::size_t previousSize = 0;
    for (int quality : {25, 50, 75, 100}) {
        std::vector<std::uint8_t> jpeg;
        ASSERT_TRUE(codec.EncodeBgr(frame.data(), 320, 240, quality, jpeg)) << quality;
        ASSERT_GT(jpeg.size(), 2u);
        EXPECT_EQ(jpeg[0], 0xFF);
        EXPECT_EQ(jpeg[1], 0xD8);
        EXPECT_GE(jpeg.size(), previousSize) << "a higher quality never makes a smaller file";
        previousSize = jpeg.size();

        std::vector<std::uint8_t> decoded;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(codec.DecodeToBgr(jpeg.data(), jpeg.size(), decoded, width, height));
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 240);
        const std::uint8_t* left = &decoded[(120 * 320 + 40) * 3];
        const std::uint8_t* right = &decoded[(120 * 320 + 280) * 3];
        EXPECT_LT(left[0], 40);
        EXPECT_GT(left[2], 215);
        EXPECT_GT(right[0], 215);
        EXPECT_LT(right[2], 40);
    }
}

TEST(JpegCodec, PlanesConvertedOnceEncodeToTheSamePicturesAsTheColoursDo) {
    JpegCodec codec;
    // Texture in every channel, so that any difference in conversion or subsampling shows.
    std::vector<std::uint8_t> frame(320 * 240 * 3);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint8_t>((i * 37 + i / 960 * 11) % 251);
    }
    std::vector<std::uint8_t> planes(JpegCodec::Yuv420Bytes(320, 240));
    ASSERT_EQ(planes.size(), 320u * 240 * 3 / 2);
    ASSERT_TRUE(codec.BgrToYuv420(frame.data(), 320, 240, planes.data()));
    std::vector<std::uint8_t> fromColours(JpegCodec::MaxEncodedBytes(320, 240));
    std::vector<std::uint8_t> fromPlanes(fromColours.size());
    for (int quality : {25, 50, 75, 100}) {
        const std::size_t colours = codec.EncodeBgrInto(frame.data(), 320, 240, quality,
                                                        fromColours.data(), fromColours.size());
        const std::size_t planar = codec.EncodeYuv420Into(planes.data(), 320, 240, quality,
                                                          fromPlanes.data(), fromPlanes.size());
        ASSERT_GT(colours, 0u) << quality;
        ASSERT_EQ(planar, colours) << quality;
        EXPECT_TRUE(
            std::equal(fromColours.begin(), fromColours.begin() + colours, fromPlanes.begin()))
            << quality;
    }
    EXPECT_EQ(codec.EncodeYuv420Into(planes.data(), 320, 240, 50, fromPlanes.data(), 100), 0u)
        << "a buffer below the worst case is refused";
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
