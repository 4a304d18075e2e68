/*
 * Maps, compares and blanks single bytes by fixed ASCII ranges, so bytes of 0x80 and above stay
 * unchanged and match only themselves.
 */
#include "protocol/TextCase.h"

#include <algorithm>

namespace vyra {
namespace {

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string ToUpperAscii(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), UpperAscii);
    return upper;
}

std::string ToLowerAscii(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
    return lower;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many bytes of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

void BlankControlBytes(std::string& text) {
    std::replace_if(
        text.begin(), text.end(),
        [](char c) {
            // Unsigned, because a UTF-8 byte can be negative as a char and would then be blanked
            // as below 0x20.
            const auto byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && c != '\t') || byte == 0x7f;
        },
        ' ');
}

}  // namespace vyra
