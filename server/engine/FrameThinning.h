#pragma once

#include <cstdint>

namespace vyra {

// Whether the frame with this counter is kept when frames that come at frameRate are thinned
// for a receiver that wants at most wantedRate: every Nth frame, N being the whole number of
// times wantedRate goes into frameRate (at least 1). A whole divisor keeps the kept frames evenly
// spaced, where a running fraction would let them bunch. A wanted rate of 0 keeps none. The
// tiles are drawn and the viewers are sent frames by this one rule.
bool IsFrameDue(std::uint32_t frameCounter, int frameRate, int wantedRate);

}  // namespace vyra
