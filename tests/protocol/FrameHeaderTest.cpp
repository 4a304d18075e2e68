/*
 * Pins the fixed header that carries a frame's length as "size=", ten zero-padded decimal digits
 * and a closing zero byte. The tests check the written bytes, read them back, and then try near
 * misses that the parser has to turn down.
 */
#include "protocol/FrameHeader.h"

#include <gtest/gtest.h>

#include <string>

namespace vyra {
namespace {

using namespace std::string_literals;

std::string AsString(const std::array<char, kFrameHeaderBytes>& header) {
    // The length is given explicitly, because a C string would end before the closing zero byte.
    return std::string(header.data(), header.size());
}

TEST(FrameHeader, WritesTenDigitsAndAZeroByte) {
    EXPECT_EQ(AsString(MakeFrameHeader(1234)), "size=0000001234\0"s);
    EXPECT_EQ(AsString(MakeFrameHeader(0)), "size=0000000000\0"s);
    EXPECT_EQ(AsString(MakeFrameHeader(UINT32_MAX)), "size=4294967295\0"s);
}

TEST(FrameHeader, ReadsBackWhatItWrites) {
    for (const std::uint32_t length : {0u, 1u, 1234u, 999999999u, UINT32_MAX}) {
        EXPECT_EQ(ParseFrameHeader(AsString(MakeFrameHeader(length))), length);
    }
}

TEST(FrameHeader, RefusesAnythingElse) {
    // Ten digits are not enough: 4294967296 is one more than UINT32_MAX.
    const std::string refused[] = {
        "size=0000001234"s,
        "size=0000001234\0\0"s,
        "size=0000001234 "s,
        "Size=0000001234\0"s,
        "size:0000001234\0"s,
        "size=+000001234\0"s,
        "size= 000001234\0"s,
        "size=000000123x\0"s,
        "size=4294967296\0"s,
        "size=9999999999\0"s,
        ""s,
    };
    for (const std::string& bytes : refused) {
        EXPECT_EQ(ParseFrameHeader(bytes), std::nullopt) << testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace vyra
