/*
 * Cuts a text into tokens and reads numbers from them without copying: a token is a view into the
 * caller's characters, so those must outlive it.
 */
#include "protocol/Tokens.h"

#include <climits>

namespace vyra {

bool TokenReader::Next(std::string_view delimiters, std::string_view& token) {
    const std::size_t start = m_text.find_first_not_of(delimiters, m_position);
    if (start == std::string_view::npos) {
        m_position = m_text.size();
        token = {};
        return false;
    }
    std::size_t end = m_text.find_first_of(delimiters, start);
    if (end == std::string_view::npos) {
        end = m_text.size();
        m_position = end;
    } else {
        // Steps over one delimiter only; "a,b c" read with "," and then with " " gives "a" and
        // "b".
        m_position = end + 1;
    }
    token = m_text.substr(start, end - start);
    return true;
}

std::string_view TokenReader::Next(std::string_view delimiters) {
    std::string_view token;
    Next(delimiters, token);
    return token;
}

int ToInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Capping after each digit keeps a long run of digits from overflowing. The cap is INT_MAX
        // + 1 so that "-2147483648" still reaches INT_MIN; a positive number is cut to INT_MAX
        // below.
        if (magnitude > static_cast<long long>(INT_MAX) + 1) {
            magnitude = static_cast<long long>(INT_MAX) + 1;
        }
    }
    const long long value = negative ? -magnitude : magnitude;
    return static_cast<int>(value > INT_MAX ? INT_MAX : value);
}

}  // namespace vyra
