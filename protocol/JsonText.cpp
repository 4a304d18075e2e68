/*
 * Builds a quoted JSON string in one pass over the bytes, escaping each byte that needs it as it
 * goes.
 */
#include "protocol/JsonText.h"

#include <cstdio>

namespace vyra {

std::string JsonString(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // Unsigned, so that a UTF-8 byte such as 0xC3 is not negative and taken for a control
        // byte.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace vyra
