/*
 * Keeps frames whose counter divides evenly by a whole step: 30 a second wanted at 10 gives step
 * 3, keeping counters 0, 3, 6.
 */
#include "server/engine/FrameThinning.h"

namespace vyra {

bool IsFrameDue(std::uint32_t frameCounter, int frameRate, int wantedRate) {
    if (wantedRate <= 0) {
        return false;
    }
    const int step = frameRate < wantedRate ? 1 : frameRate / wantedRate;
    return frameCounter % static_cast<std::uint32_t>(step) == 0;
}

}  // namespace vyra
