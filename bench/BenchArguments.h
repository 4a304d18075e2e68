#pragma once

#include <cstdio>
#include <cstdlib>

namespace vyra::bench {

// A whole number argument within [low, high]; anything else ends the tool with its usage error.
inline int NumberArgument(const char* text, int low, int high) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) {
        std::fprintf(stderr, "bad number: %s (%d to %d)\n", text, low, high);
        std::exit(2);
    }
    return static_cast<int>(value);
}

}  // namespace vyra::bench
