#pragma once

#include <chrono>

#include "server/engine/SteadyClock.h"

namespace vyra {

// Where playback stands in the recordings at each moment of the steady clock: at a moment of the
// recordings when it was set, going on from there at a rate (1 is real time, 0 holds it). The
// playback time and every camera's picture follow the same course, so none runs ahead.
struct PlaybackCourse {
    using TimePoint = std::chrono::system_clock::time_point;

    TimePoint from;
    SteadyTime since;
    double rate = 0;

    TimePoint At(SteadyTime now) const;
    // The first steady moment at which the course has reached the moment (at once for a moment
    // behind it); SteadyTime::max() when it never does.
    SteadyTime When(TimePoint moment) const;
};

}  // namespace vyra
