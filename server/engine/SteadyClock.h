#pragma once

#include <chrono>
#include <functional>

namespace vyra {

// The monotonic time the engines measure silences and back-offs by. Tests pass one they move by
// hand, so that a 30 s back-off takes no time.
using SteadyTime = std::chrono::steady_clock::time_point;
using SteadyClock = std::function<SteadyTime()>;
SteadyClock SystemSteadyClock();

}  // namespace vyra
