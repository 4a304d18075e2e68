/*
 * Turns GUID values into text and back. ParseGuid cuts away a matching pair of braces, checks the
 * length and the dashes, then reads each field at its fixed offset and gives up at the first one
 * that fails, so no half-read GUID gets out. FormatGuid writes the braced form, which ParseGuid
 * accepts again.
 */
#include "viewer/registry/Guid.h"

#include <charconv>
#include <cstdio>

namespace vyra::com {
namespace {

constexpr std::size_t kBareLength = 36;
// Where the dashes of the bare form stand.
constexpr std::array<std::size_t, 4> kDashes = {8, 13, 18, 23};

// Exactly the hex digits of text, nothing else.
template <class Number>
bool ReadHex(std::string_view text, Number& value) {
    // from_chars takes no sign, blank or "0x" for an unsigned number, and comparing end with the
    // end of text refuses a partial match such as "12G4".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<GUID> ParseGuid(std::string_view text) {
    if (text.size() == kBareLength + 2 && text.front() == '{' && text.back() == '}') {
        text = text.substr(1, kBareLength);
    }
    if (text.size() != kBareLength) {
        return std::nullopt;
    }
    for (const std::size_t dash : kDashes) {
        if (text[dash] != '-') {
            return std::nullopt;
        }
    }
    GUID guid;
    bool read = ReadHex(text.substr(0, 8), guid.data1) && ReadHex(text.substr(9, 4), guid.data2) &&
                ReadHex(text.substr(14, 4), guid.data3);
    // data4: two bytes before the last dash, six after it.
    for (std::size_t i = 0; read && i < guid.data4.size(); ++i) {
        // For i = 0 and 1 the offsets are 19 and 21; from i = 2 they run from 24 to 34, stepping
        // over the dash at 23.
        read = ReadHex(text.substr(i < 2 ? 19 + 2 * i : 24 + 2 * (i - 2), 2), guid.data4[i]);
    }
    if (!read) {
        return std::nullopt;
    }
    return guid;
}

std::string FormatGuid(const GUID& guid) {
    // Room for 38 characters and the terminating null.
    char text[kBareLength + 3];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.data1), static_cast<unsigned>(guid.data2),
                  static_cast<unsigned>(guid.data3), guid.data4[0], guid.data4[1], guid.data4[2],
                  guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
    return text;
}

}  // namespace vyra::com
