/*
 * Builds streams of headers and pictures, cuts them into reads of chosen sizes and compares the
 * pictures a FrameReassembler hands back. Each read follows the same cycle: ask for ReceiveSpace,
 * copy bytes into it, then report the count to Received, which calls back for the pictures it has
 * completed. The cases cover splits at awkward places, noise, oversized pictures, a bad length and
 * an empty picture.
 */
#include "viewer/FrameReassembler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/FrameHeader.h"

namespace vyra::viewer {
namespace {

std::string Frame(const std::string& picture) {
    const auto header = MakeFrameHeader(static_cast<std::uint32_t>(picture.size()));
    return std::string(header.data(), header.size()) + picture;
}

std::string Picture(char fill, std::size_t length) {
    return std::string(length, fill);
}

// Feeds the stream in reads of the given sizes (the last size repeats) and collects what is shown.
std::vector<std::string> Reassemble(const std::string& stream, std::vector<std::size_t> reads,
                                    FrameReassembler& frames) {
    std::vector<std::string> shown;
    std::size_t position = 0;
    std::size_t read = 0;
    while (position < stream.size()) {
        // With sizes {9, 1} the first read takes 9 bytes and the following ones take 1. The list
        // must not be empty, since size() - 1 would wrap around.
        const std::size_t wanted = reads[std::min(read++, reads.size() - 1)];
        const std::span<std::uint8_t> space = frames.ReceiveSpace();
        // The reassembler may offer less room than the read wants, so the count is cut to it. It
        // has to offer at least one byte, or this loop would not end.
        const std::size_t count = std::min({wanted, space.size(), stream.size() - position});
        std::memcpy(space.data(), stream.data() + position, count);
        position += count;
        // The picture is copied into a string during the callback, so nothing depends on the
        // pointer once Received goes on using its buffers.
        frames.Received(count, [&](const std::uint8_t* jpeg, std::size_t length) {
            shown.emplace_back(reinterpret_cast<const char*>(jpeg), length);
        });
    }
    return shown;
}

std::vector<std::string> Reassemble(const std::string& stream, std::vector<std::size_t> reads) {
    FrameReassembler frames;
    return Reassemble(stream, std::move(reads), frames);
}

TEST(FrameReassemblerTest, FindsEveryPictureWhereverTheReadsEnd) {
    // In the {9, 1} case below, "size=" takes five bytes, so the first read ends after four digits
    // of the length.
    const std::string stream =
        Frame(Picture('a', 3000)) + Frame(Picture('b', 20)) + Frame(Picture('c', 5000));
    // Two pictures in one read, headers split in every place, one byte at a time.
    for (std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{16}, std::size_t{3017},
                             std::size_t{3030}, stream.size()}) {
        EXPECT_THAT(Reassemble(stream, {size}),
                    testing::ElementsAre(Picture('a', 3000), Picture('b', 20), Picture('c', 5000)))
            << "reads of " << size;
    }
    // The split falls inside the length's digits: nothing is shown from a partial length.
    EXPECT_THAT(Reassemble(stream, {9, 1}), testing::SizeIs(3));
}

TEST(FrameReassemblerTest, BytesBeforeAHeaderAreDropped) {
    const std::string stream =
        "garbage without a mark" + Frame(Picture('a', 10)) + "xx" + Frame(Picture('b', 10));
    EXPECT_THAT(Reassemble(stream, {5}), testing::ElementsAre(Picture('a', 10), Picture('b', 10)));

    // A long run of noise never fills the buffers up.
    FrameReassembler frames;
    Reassemble(std::string(100000, 'x'), {4096}, frames);
    // A few bytes may stay behind, since the end of one read can be the start of a header.
    EXPECT_LT(frames.Held(), 8u);
}

TEST(FrameReassemblerTest, PicturesLargerThanTheBuffersAreShownAndHugeOnesSkipped) {
    // Quality 100 pictures pass 16 KiB: the buffers grow to hold them.
    const std::string large = Picture('L', 40000);
    // One byte over the limit is the smallest picture that has to be skipped.
    const std::size_t huge = FrameReassembler::kMaxFrameBytes + 1;
    const std::string stream = Frame(Picture('a', 100)) + Frame(large) +
                               Frame(std::string(huge, 'H')) + Frame(Picture('b', 100));
    FrameReassembler frames;
    EXPECT_THAT(Reassemble(stream, {65536}, frames),
                testing::ElementsAre(Picture('a', 100), large, Picture('b', 100)));
    EXPECT_EQ(frames.SkippedFrames(), 1u);
    // Nothing may remain of the skipped picture, whose bytes must be consumed for the header after
    // it to be found.
    EXPECT_EQ(frames.Held(), 0u);
}

TEST(FrameReassemblerTest, AHeaderWithANegativeLengthIsPassedOver) {
    // The minus sign stands where a digit belongs. The reassembler must search on from there and
    // still find the good frame behind it.
    const std::string stream = "size=-000000012" + std::string(1, '\0') + Frame(Picture('a', 10));
    EXPECT_THAT(Reassemble(stream, {3}), testing::ElementsAre(Picture('a', 10)));
}

// A length of zero is valid: the callback runs with no bytes and the next header follows directly.
TEST(FrameReassemblerTest, AnEmptyPictureOnlyConsumesItsHeader) {
    EXPECT_THAT(Reassemble(Frame("") + Frame(Picture('a', 3)), {64}),
                testing::ElementsAre("", Picture('a', 3)));
}

}  // namespace
}  // namespace vyra::viewer
