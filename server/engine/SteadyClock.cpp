/*
 * Supplies the standard monotonic clock as a callable the engines can hold.
 */
#include "server/engine/SteadyClock.h"

namespace vyra {

SteadyClock SystemSteadyClock() {
    return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace vyra
