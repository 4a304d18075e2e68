#pragma once

#include <string>
#include <string_view>

namespace vyra {

// The text as a JSON string, quotes included: quotes and backslashes escaped, control bytes as
// \u00XX. Other bytes go as they are (the station's texts are ASCII or UTF-8 already).
std::string JsonString(std::string_view text);

}  // namespace vyra
