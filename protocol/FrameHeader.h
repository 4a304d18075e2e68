#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// Each JPEG picture on a video connection follows a 16-byte header: "size=", the length as ten
// decimal digits with leading zeros, and one zero byte.
namespace vyra {

inline constexpr std::size_t kFrameHeaderBytes = 16;

std::array<char, kFrameHeaderBytes> MakeFrameHeader(std::uint32_t jpegLength);
// Nothing unless the bytes are exactly that form and the length fits 32 bits.
std::optional<std::uint32_t> ParseFrameHeader(std::string_view sixteenBytes);

}  // namespace vyra
