/*
 * Writes and reads the fixed 16-byte length header as a strict pair: the parser accepts whatever
 * the writer produces, and a wrong size, prefix, digit or final byte gives nothing.
 */
#include "protocol/FrameHeader.h"

#include <cstdio>

namespace vyra {
namespace {

constexpr std::string_view kPrefix = "size=";
constexpr std::size_t kDigits = 10;

}  // namespace

std::array<char, kFrameHeaderBytes> MakeFrameHeader(std::uint32_t jpegLength) {
    std::array<char, kFrameHeaderBytes> header{};
    // snprintf writes the terminating zero, which is the header's last byte.
    std::snprintf(header.data(), header.size(), "size=%010lu",
                  static_cast<unsigned long>(jpegLength));
    return header;
}

std::optional<std::uint32_t> ParseFrameHeader(std::string_view sixteenBytes) {
    if (sixteenBytes.size() != kFrameHeaderBytes || !sixteenBytes.starts_with(kPrefix) ||
        sixteenBytes.back() != '\0') {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    for (const char digit : sixteenBytes.substr(kPrefix.size(), kDigits)) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        length = length * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    // Ten digits reach at most 9999999999, which 64 bits hold, so the range check can wait until
    // the loop ends: 4294967295 passes, 4294967296 does not.
    if (length > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(length);
}

}  // namespace vyra
