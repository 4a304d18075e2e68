#include "server/engine/PlaybackCourse.h"

#include <algorithm>

namespace vyra {

PlaybackCourse::TimePoint PlaybackCourse::At(SteadyTime now) const {
    const std::chrono::duration<double, std::nano> gone = std::max(now, since) - since;
    return from + std::chrono::duration_cast<TimePoint::duration>(gone * rate);
}

SteadyTime PlaybackCourse::When(TimePoint moment) const {
    if (moment <= from) {
        return since;
    }
    if (rate <= 0) {
        return SteadyTime::max();
    }
    // Rounded up, so that the course stands at the moment by then, not a nanosecond short.
    const std::chrono::duration<double, std::nano> wait =
        std::chrono::duration<double, std::nano>(moment - from) / rate;
    return since + std::chrono::ceil<SteadyTime::duration>(wait);
}

}  // namespace vyra
