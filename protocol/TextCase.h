#pragma once

#include <string>
#include <string_view>

// Case changes and comparisons of ASCII letters only: names on the wire, in files and in HTTP
// heads are bytes, and no locale may change how they match.
namespace vyra {

std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Turns every control byte but the tab (0x00 to 0x1F and 0x7F) into a blank: a text kept in a
// line of a file stays that one line, and carries nothing a terminal or a reader would act on.
void BlankControlBytes(std::string& text);

}  // namespace vyra
