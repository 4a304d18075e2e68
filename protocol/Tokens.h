#pragma once

#include <string>
#include <string_view>

namespace vyra {

// Splits a text into tokens the way the C library's strtok does: each call skips the delimiters
// that lead, takes the text up to the next delimiter and continues after that delimiter. The
// delimiter set may change from one call to the next.
class TokenReader {
public:
    explicit TokenReader(std::string_view text) : m_text(text) {}

    // False when only delimiters (or nothing) remain; the token is then empty.
    bool Next(std::string_view delimiters, std::string_view& token);
    // A missing token reads as empty.
    std::string_view Next(std::string_view delimiters = " ");

private:
    std::string_view m_text;
    std::size_t m_position = 0;
};

// The C library's signed text-to-integer rule: leading white space, an optional sign, then the
// leading decimal digits; anything else ends the number and no digits give 0. Saturates at the
// limits of int instead of overflowing.
int ToInteger(std::string_view text);

}  // namespace vyra
