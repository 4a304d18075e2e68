#pragma once

#include <cstdlib>

namespace vyra::fuzz {

// What a target states must hold; libFuzzer keeps the input that breaks it.
inline void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace vyra::fuzz
