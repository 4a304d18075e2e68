#pragma once

#include <string>
#include <string_view>

// Case changes and comparisons of ASCII letters only: names on the wire, in files and in HTTP
// heads are bytes, and no locale may change how they match.
namespace vyra {

std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace vyra
